#pragma once
// Where the calls a page's script makes to native objects are told, one line
// each (`external.goHome("1")`), so that a person driving a page sees what it
// asked of the app even when nothing on screen changes. Objects exported as
// not echoed (the web view's own host object) tell nothing. Thread-safe.

#include <functional>
#include <string>

namespace js {

// Null: nowhere (the default).
void setCallEcho(std::function<void(const std::string& line)> echo);

// Where the script contexts' log lines go (a script stopped past its time
// limit, a context's scripts halted), one line each without its newline.
// Null: standard error (the default).
void setScriptLog(std::function<void(const std::string& line)> log);

}  // namespace js
