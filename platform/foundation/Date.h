#pragma once
// Dates (NSDate) are plain doubles: seconds since 1970-01-01 00:00 UTC.
// "Now" always comes from dispatch::Clock so tests can move it.

namespace ns {

using TimeInterval = double;

// dispatch::Clock::wallSeconds().
TimeInterval dateNow();

}  // namespace ns
