#pragma once
// Where the requests the app makes of the system itself are told, one line
// each (Application::openURL: a page, a store page, a phone number), so that
// a person driving the app sees what would have left it. Thread-safe.

#include <functional>
#include <string>

namespace ui {

// Null: nowhere (the default).
void setSystemEcho(std::function<void(const std::string& line)> echo);
// Tells the echo, if one is set.
void echoSystemRequest(const std::string& line);

}  // namespace ui
