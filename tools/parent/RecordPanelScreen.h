#pragma once
// `screen record [MIN MAX]`: the voice recording panel of the homework-share
// page, which the class group chat's "+" panel will open. Until that road
// exists the panel opens over the screen in view with a stand-in owner that
// reports what it is handed and closes the panel after a confirmed
// recording, as the page's screen does after its upload.

#include <functional>
#include <string>

namespace runner {

inline constexpr double kDefaultRecordMinTime = 1;
inline constexpr double kDefaultRecordMaxTime = 60;

// Opens the panel with the shortest and longest recording in seconds,
// removing one this command opened before. Returns "" when it is shown, else
// what went wrong. The owner's lines go to `note`.
std::string openRecordPanel(const std::string& args,
                            const std::function<void(const std::string&)>& note);

}  // namespace runner
