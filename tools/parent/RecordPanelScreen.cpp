/*
 * Shows the voice recording panel over the top screen of the navigation stack in view, with time
 * limits from the command or the defaults, and turns its callbacks into lines for `note`. Bad
 * limits or a missing stack end the call before an earlier panel is touched.
 */
#include "tools/parent/RecordPanelScreen.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "media/MediaRecordView.h"
#include "media/TakeMediaSetting.h"
#include "platform/uikit/NavigationController.h"
#include "tools/parent/ScreenPrinter.h"

namespace runner {

namespace {
// The longest recording the panel is opened for: an hour.
constexpr double kMaxRecordSeconds = 3600;
}  // namespace

std::string openRecordPanel(const std::string& args,
                            const std::function<void(const std::string&)>& note) {
  double minTime = kDefaultRecordMinTime, maxTime = kDefaultRecordMaxTime;
  if (!args.empty()) {
    std::istringstream in(args);
    std::string rest;
    // Exactly two numbers are taken: "5" fails the second read and "5 10 x" leaves a word over.
    // The finite checks are needed besides the ranges, since comparisons with NaN are false. "5 5"
    // passes; "0 0" does not.
    if (!(in >> minTime >> maxTime) || (in >> rest) || !std::isfinite(minTime) ||
        !std::isfinite(maxTime) || minTime < 0 || maxTime <= 0 || minTime > maxTime ||
        maxTime > kMaxRecordSeconds)
      return "usage: screen record [MIN MAX] (seconds, 0 <= MIN <= MAX <= " +
             std::to_string(static_cast<int>(kMaxRecordSeconds)) + ", MAX above 0)";
  }
  auto nav = ScreenPrinter::visibleNavigationController();
  if (!nav || !nav->topViewController())
    return "there is no navigation stack on screen";

  // One panel at a time, as on the page's screen: an earlier one goes at once.
  static std::weak_ptr<MediaRecordView> last;
  if (auto earlier = last.lock())
    earlier->removeFromSuperview();
  auto panel = MediaRecordView::shareRecordView();
  last = panel;
  panel->setShowController(nav->topViewController());
  panel->setBundleName(kTakeMediaBundleName);
  panel->setMinTime(minTime);
  panel->setMaxtime(maxTime);
  std::weak_ptr<MediaRecordView> weak = panel;
  // The panel is locked once for both its duration and its dismissal; if it has gone, the line
  // says 0.0 s. Only the last path is printed, or "-" when there is none.
  panel->takeSure = [weak, note](const std::vector<std::string>& paths) {
    auto p = weak.lock();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", p ? p->duration() : 0.0);
    note("record panel: " + std::string(seconds) + " s handed over: " +
         (paths.empty() ? std::string("-") : paths.back()));
    if (p)
      p->dismiss();
  };
  panel->tackCancel = [note] { note("record panel: closed without a recording handed over"); };
  // Only reports the error: unlike `takeSure`, it does not dismiss the panel.
  panel->tackError = [note](int64_t kind, const std::optional<ns::Error>& error) {
    note("record panel: error " + std::to_string(kind) +
         (error ? ": " + error->localizedDescription() : std::string()));
  };
  panel->show();
  return "";
}

}  // namespace runner
