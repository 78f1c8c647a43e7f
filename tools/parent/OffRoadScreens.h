#pragma once
// Screens that no road of the app leads to yet, opened by the runner's
// `screen NAME [ARGS]` on the navigation stack in view. The textbook
// screens belong behind the unit list, which the app does not have: they are
// opened here with the child's textbook fetched as that list fetches it. The
// system notices belong behind an extra tab of the messages tab. The QR
// sign-in has no road in the app at all.

#include <functional>
#include <string>

namespace runner {

// The names and arguments `screen` takes, for help and errors.
inline constexpr const char* kOffRoadScreens =
    "unit [UNIT_ID], books, photos [MAX], record [MIN MAX], notices, scan [CODE]";

// Starts opening screen `name`. Returns "" when it is on its way, else what
// went wrong; a failed request later goes to `fault`, what a stand-in owner
// is handed to `note`.
std::string openOffRoadScreen(const std::string& name,
                              const std::string& args,
                              std::function<void(const std::string&)> fault,
                              std::function<void(const std::string&)> note);

}  // namespace runner
