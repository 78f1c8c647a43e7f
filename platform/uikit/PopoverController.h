#pragma once
// A popover, as tablets show pickers: a screen in a bubble that points at a
// rectangle of a view. Nothing is drawn; the popover records where it points
// and keeps a process-wide list of the ones on screen, which tests and the
// runner read. Like the platform's, it does not keep itself alive: its owner
// holds it. Main thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace ui {

class View;
class ViewController;

class PopoverController : public std::enable_shared_from_this<PopoverController> {
 public:
  enum ArrowDirection : uint32_t { Up = 1, Down = 2, Left = 4, Right = 8, Any = 15 };

  explicit PopoverController(std::shared_ptr<ViewController> content);
  ~PopoverController();

  const std::shared_ptr<ViewController>& contentViewController() const { return content_; }

  // Shows the content pointing at `rect` of `view` (the content appears).
  void presentPopoverFromRect(const Rect& rect,
                              const std::shared_ptr<View>& view,
                              uint32_t arrowDirections,
                              bool animated);
  // Takes it away again (the content disappears).
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const { return visible_; }

  // Where it was last shown.
  Rect presentingRect() const { return rect_; }
  std::shared_ptr<View> presentingView() const { return view_.lock(); }
  uint32_t arrowDirections() const { return arrows_; }
  bool presentedAnimated() const { return animated_; }

  // The popovers on screen, oldest first.
  static std::vector<std::shared_ptr<PopoverController>> visiblePopovers();
  // The visible popover showing `content`, or null.
  static std::shared_ptr<PopoverController> showing(const ViewController* content);
  // Forgets every popover (tests).
  static void resetForTesting();

 private:
  std::shared_ptr<ViewController> content_;
  Rect rect_;
  std::weak_ptr<View> view_;
  uint32_t arrows_ = 0;
  bool animated_ = false;
  bool visible_ = false;
};

}  // namespace ui
