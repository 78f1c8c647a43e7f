/*
 * Puts progress HUDs on a view and takes them off again; a missing view falls back to the key
 * window, and without one nothing happens. No HUD is remembered here: dismissing finds them
 * through the view that holds them, so a loading indicator must be dismissed with the same view it
 * was shown on.
 */
#include "account/register/OVRegisterHUD.h"

#include "platform/uikit/Application.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/Window.h"

namespace {

std::shared_ptr<ui::View> orKeyWindow(const std::shared_ptr<ui::View>& view) {
  if (view)
    return view;
  return ui::Application::shared().keyWindow();
}

}  // namespace

void OVRegisterHUD::showMessage(const std::string& message) {
  auto window = orKeyWindow(nullptr);
  if (!window)
    return;
  // Clears earlier HUDs first, so a new toast replaces the last one instead of lying over it.
  ui::ProgressHUD::hideAllHUDsForView(window, true);
  auto hud = ui::ProgressHUD::showHUDAddedTo(window, true);
  hud->mode = ui::ProgressHUD::Mode::Text;
  hud->labelText = message;
  hud->margin = 10;
  hud->opacity = 0.5;
  hud->yOffset = 10;
  hud->setUserInteractionEnabled(false);
  hud->removeFromSuperViewOnHide = true;
  hud->hide(true, 2.0);
}

void OVRegisterHUD::showLoadingWithMsg(const std::string& message,
                                       const std::shared_ptr<ui::View>& toView) {
  auto view = orKeyWindow(toView);
  if (!view)
    return;
  auto hud = std::make_shared<ui::ProgressHUD>(view);
  hud->opacity = 0.8;
  hud->labelText = "";
  hud->detailsLabelText = message;
  // The message sits in the details label under an empty title, so it borrows the title's font.
  hud->detailsLabelFont = hud->labelFont;
  hud->minSize = {150, 100};
  hud->yOffset = -20;
  hud->removeFromSuperViewOnHide = true;
  view->addSubview(hud);
  hud->show(true);
}

void OVRegisterHUD::dismissHUDFromView(const std::shared_ptr<ui::View>& view) {
  if (auto target = orKeyWindow(view))
    ui::ProgressHUD::hideAllHUDsForView(target, true);
}

void OVRegisterHUD::showErrorMsg(const std::string& message) {
  ui::StatusHUD::showErrorWithStatus(message);
}
