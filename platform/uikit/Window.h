#pragma once
// A window: the root of a view tree, with a root view controller and a level.

#include <memory>

#include "platform/uikit/View.h"

namespace ui {

class ViewController;

constexpr double kWindowLevelNormal = 0;
constexpr double kWindowLevelStatusBar = 1000;
constexpr double kWindowLevelAlert = 2000;

class Window : public View {
 public:
  // A window the size of the main screen.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  std::shared_ptr<ViewController> rootViewController() const { return root_; }
  // Puts the controller's view (loaded now) into the window at full size; on a
  // visible window the old root disappears and the new one appears.
  void setRootViewController(const std::shared_ptr<ViewController>& vc);

  double windowLevel() const { return level_; }
  void setWindowLevel(double l) { level_ = l; }

  // Registers the window with the application, makes it key and shows it.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  // True once shown with makeKeyAndVisible (and not hidden since).
  bool isVisible() const { return visible_ && !isHidden(); }
  void setHidden(bool h) override;

  std::string describeDetails() const override;

 private:
  std::shared_ptr<ViewController> root_;
  double level_ = kWindowLevelNormal;
  bool visible_ = false;
};

}  // namespace ui
