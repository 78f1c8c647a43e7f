#pragma once
// One switch for all outside-service stand-ins: tests reset them between
// cases, the runner turns their one-line-per-call echo on.

namespace svc {

// Resets push, analytics, sharing, WeChat, keyboard manager and reachability
// to their fresh state and empties the shared image cache's memory and call
// log (its disk store lives under the app home, which tests replace).
void resetStandInsForTesting();

// Same as CallLog::setEcho.
void setEcho(bool on);

}  // namespace svc
