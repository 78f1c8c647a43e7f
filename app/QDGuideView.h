#pragma once
// The first-launch guide: a full-screen, paging series of pictures with a
// closing button on the last page. Each picture is fitted into its page
// without distortion and centred. The closing button stays hidden until the
// last page has been reached, then stays shown. `guideBlock` hears the action
// code (kGuideActionGo for the closing button) and the guide itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
class PageControl;
}  // namespace ui
class QDPageControl;

class QDGuideView : public ui::View, public ui::ScrollViewDelegate {
 public:
  enum GuideAction : int64_t { kGuideActionLogin = 0, kGuideActionRegister = 1, kGuideActionGo = 2 };
  // Guide type 2: the "go" variant. The type would choose between the go
  // button and the sign-in/register buttons, which are never created, so it
  // changes nothing on screen.
  static constexpr int64_t kGuideTypeGo = 2;
  static constexpr double kGoButtonWidth = 150;
  static constexpr double kGoButtonHeight = 50;

  // One page per image path, over a frame of the given size.
  static std::shared_ptr<QDGuideView> initWithFrameAndType(const ui::Rect& frame,
                                                           int64_t type,
                                                           const std::vector<std::string>& paths);
  explicit QDGuideView(const ui::Rect& frame);

  std::vector<std::string> mutPicsArry;
  std::shared_ptr<ui::ScrollView> myScrollView;
  // Built with its indicator images but never added to the view.
  std::shared_ptr<QDPageControl> pageControl;
  std::shared_ptr<ui::Button> logGo;
  // Declared for the sign-in variant; never created.
  std::shared_ptr<ui::ImageView> imageLoginBg;
  std::shared_ptr<ui::Button> btnLogin;
  std::shared_ptr<ui::Button> btnRegister;
  std::shared_ptr<ui::Button> btnGo;
  std::function<void(int64_t action, const std::shared_ptr<QDGuideView>& guide)> guideBlock;
  std::function<void(int64_t page)> pageBlock;

  int64_t type() const { return type_; }

  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  // Scrolls (without animation) to the page control's current page.
  void spacePageControl(ui::PageControl& control);
  void logGoAction();
  void logBtnAction();
  void regBtnAction();

  // The page shown at a horizontal offset: it changes at half a page width.
  static int64_t pageForOffset(double offsetX, double width);
  // Bottom margin of the closing button for the main screen's current mode.
  static double bottomMargin();

 private:
  void build(int64_t type, const std::vector<std::string>& paths);
  void runGuideBlock(int64_t action);
  int64_t type_ = 0;
};
