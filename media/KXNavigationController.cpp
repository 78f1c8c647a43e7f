/*
 * Presents a modal stack around a new camera screen and reports to a weakly held delegate. Loading
 * the view records the status bar state, which the destructor restores, and schedules the finish
 * call. isVertical and bundleName must be set before showing, because the camera gets copies.
 */
#include "media/KXNavigationController.h"

#include "media/KXCaptureCameraController.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/Application.h"

KXNavigationController::~KXNavigationController() {
  auto& app = ui::Application::shared();
  // The saved flag is meaningful only after viewDidLoad, hence the isViewLoaded test.
  if (isViewLoaded() && app.isStatusBarHidden() != isStatusBarHiddenBeforeShowCamera)
    app.setStatusBarHidden(isStatusBarHiddenBeforeShowCamera, ui::StatusBarAnimation::Slide);
}

void KXNavigationController::showCameraWithParentController(ui::ViewController& parent) {
  auto camera = std::make_shared<KXCaptureCameraController>();
  camera->isVertical = isVertical;
  camera->bundleName = bundleName;
  setViewControllers({camera});
  parent.presentViewController(shared_from_this(), true);
}

void KXNavigationController::dismissModalViewControllerAnimated(bool animated) {
  // With no delegate left, the stack dismisses without asking.
  auto delegate = kxNaigationDelegate.lock();
  if (delegate && !delegate->willDismissNavigationController(*this))
    return;
  dismissViewControllerAnimated(animated);
}

void KXNavigationController::viewDidLoad() {
  ui::NavigationController::viewDidLoad();
  setNavigationBarHidden(true);
  setHidesBottomBarWhenPushed(true);
  isStatusBarHiddenBeforeShowCamera = ui::Application::shared().isStatusBarHidden();
  // A weak pointer keeps the delay from prolonging the stack's life; if it goes first, loadFinish
  // isn't called.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  dispatch::after(dispatch::seconds(kLoadFinishDelay), dispatch::Queue::main(), [weak] {
    if (auto self = std::static_pointer_cast<KXNavigationController>(weak.lock()))
      self->loadFinish();
  });
}

void KXNavigationController::loadFinish() {
  if (auto delegate = kxNaigationDelegate.lock())
    delegate->controllerFinish(*this);
}
