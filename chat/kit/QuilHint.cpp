/*
 * Puts a new HUD on the app window for each hint; with no window the call does nothing.
 */
#include "chat/kit/QuilHint.h"

#include <memory>

#include "app/AppHooks.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Window.h"

void QuilHint::showHint(const std::string& text) {
  auto window = AppHooks::appWindow();
  if (!window)
    return;
  auto hud = std::make_shared<ui::ProgressHUD>(window);
  hud->mode = ui::ProgressHUD::Mode::Text;
  hud->labelText = text;
  hud->margin = 10;
  hud->yOffset = 150;
  // Each call adds another subview, so a hidden HUD has to leave the window or they would pile up.
  hud->removeFromSuperViewOnHide = true;
  hud->setUserInteractionEnabled(false);
  window->addSubview(hud);
  hud->show(true);
  hud->hide(true, kHintSeconds);
}
