#pragma once
// `screen photos [MAX]`: the photo panel of the homework-share page, which
// the class group chat's "+" panel will open. Until that road exists the
// panel opens over the screen in view with a stand-in owner that reports
// what it is handed and closes the panel, as the page's screen does after
// its upload.

#include <functional>
#include <string>

namespace runner {

// Opens the panel taking at most MAX photos (default kDefaultPhotoPanelMax),
// removing one this command opened before. Returns "" when it is shown, else
// what went wrong. The owner's lines go to `note`.
std::string openPhotoPanel(const std::string& args,
                           const std::function<void(const std::string&)>& note);

inline constexpr int kDefaultPhotoPanelMax = 9;

}  // namespace runner
