/*
 * Shows the photo panel over the top screen of the navigation stack in view and reports its
 * outcome through `note`. The argument and the stack are checked before an earlier panel is
 * removed, so a refused command leaves that panel alone.
 */
#include "tools/parent/PhotoPanelScreen.h"

#include <charconv>
#include <cstdint>
#include <memory>

#include "media/MediaTakePicView.h"
#include "media/TakeMediaSetting.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/NavigationController.h"
#include "tools/parent/ScreenPrinter.h"

namespace runner {

std::string openPhotoPanel(const std::string& args,
                           const std::function<void(const std::string&)>& note) {
  int64_t max = kDefaultPhotoPanelMax;
  if (!args.empty()) {
    const char* end = args.data() + args.size();
    // The number must use up the whole text: "12" is taken, while "12x" stops at the x and is
    // refused, as is a value too large for 64 bits.
    const auto [at, ec] = std::from_chars(args.data(), end, max);
    if (ec != std::errc() || at != end)
      return "usage: screen photos [MAX] (MAX a whole number)";
  }
  auto nav = ScreenPrinter::visibleNavigationController();
  if (!nav || !nav->topViewController())
    return "there is no navigation stack on screen";

  // One panel at a time, as on the page's screen: an earlier one goes at once.
  static std::weak_ptr<MediaTakePicView> last;
  if (auto earlier = last.lock())
    earlier->removeFromSuperview();
  auto panel = MediaTakePicView::shareTakeView();
  last = panel;
  panel->showController = nav->topViewController();
  panel->setBundleName(kTakeMediaBundleName);
  panel->maxCount = max;
  std::weak_ptr<MediaTakePicView> weak = panel;
  // The panel holds this callback, so a strong pointer to the panel in it would form a cycle and
  // keep it alive. A null image prints as "-", as in "2 photo(s) handed over: 100x50 -".
  panel->takeSure = [weak, note](const std::vector<std::shared_ptr<ui::Image>>& images) {
    std::string line = "photo panel: " + std::to_string(images.size()) + " photo(s) handed over:";
    for (const auto& image : images)
      line += image ? " " + std::to_string(image->pixelWidth()) + "x" +
                          std::to_string(image->pixelHeight())
                    : std::string(" -");
    note(line);
    if (auto p = weak.lock())
      p->dismiss();
  };
  panel->tackCancel = [note] { note("photo panel: closed without photos handed over"); };
  panel->show();
  return "";
}

}  // namespace runner
