#pragma once
// The camera's modal navigation stack: its root is the camera screen, and
// the photo panel, its delegate, receives every picture and pushes the crop
// screen onto it. It remembers the status bar it found and puts it back when
// it goes.

#include <memory>
#include <string>

#include "platform/uikit/NavigationController.h"

namespace ui {
class Image;
}

class KXNavigationController;

class KXNavigationControllerDelegate {
 public:
  virtual ~KXNavigationControllerDelegate() = default;
  // A shutter picture (after processing) or an album pick.
  virtual void didTakePicture(KXNavigationController& /*controller*/,
                              const std::shared_ptr<ui::Image>& /*image*/) {}
  // 1.0 s after the stack's view has loaded.
  virtual void controllerFinish(KXNavigationController& /*controller*/) {}
  // Asked before the stack dismisses itself through dismissModalViewControllerAnimated;
  // false keeps it.
  virtual bool willDismissNavigationController(KXNavigationController& /*controller*/) {
    return true;
  }
};

class KXNavigationController : public ui::NavigationController {
 public:
  static constexpr double kLoadFinishDelay = 1.0;

  ~KXNavigationController() override;

  std::weak_ptr<KXNavigationControllerDelegate> kxNaigationDelegate;
  bool isVertical = false;
  std::string bundleName;
  bool isStatusBarHiddenBeforeShowCamera = false;

  // Makes a camera screen (with isVertical and bundleName) the only screen
  // and presents the stack from `parent`, animated.
  void showCameraWithParentController(ui::ViewController& parent);
  // The older modal dismissal: asks the delegate first.
  void dismissModalViewControllerAnimated(bool animated);

  void viewDidLoad() override;

 private:
  void loadFinish();
};
