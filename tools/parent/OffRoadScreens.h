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

// A screen `screen` opens: its name, the arguments it takes and what it is.
struct OffRoadScreen {
  const char* name;
  const char* args;  // "" when it takes none
  const char* what;
};

// Every screen `screen` opens, in the order help lists them. Help, the
// error for an unknown name and the opening itself all read this list.
inline constexpr OffRoadScreen kOffRoadScreens[] = {
    {"unit", "[UNIT_ID]", "a unit of the child's textbook (signed in)"},
    {"books", "", "the textbook selection (signed in)"},
    {"notices", "", "the system notices (signed in)"},
    {"photos", "[MAX]", "the photo panel, at most MAX photos (default 9)"},
    {"record", "[MIN MAX]", "the voice recording panel, MIN to MAX seconds (1 60)"},
    {"scan", "[CODE]", "the QR sign-in; with CODE: what its camera reads next"},
};

// "unit [UNIT_ID], books, ...": the names and arguments, for errors.
std::string offRoadScreenNames();
// One help line per screen: "    screen unit [UNIT_ID]   a unit of ...".
std::string offRoadScreenHelp();

// Starts opening screen `name`. Returns "" when it is on its way, else what
// went wrong; a failed request later goes to `fault`, what a stand-in owner
// is handed to `note`.
std::string openOffRoadScreen(const std::string& name,
                              const std::string& args,
                              std::function<void(const std::string&)> fault,
                              std::function<void(const std::string&)> note);

}  // namespace runner
