/*
 * Shows and hides progress overlays on a given view, or on the application's key window when none
 * is given. Each show method builds a new overlay, adds it to the host and then shows it,
 * returning null if there is no host. Toasts and completion messages schedule their own hiding,
 * while a loading overlay stays until a hide call removes it.
 */
#include "kit/OVHUD.h"

#include "kit/OVImageBase64.h"
#include "platform/foundation/Crypto.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Window.h"

namespace {
std::shared_ptr<ui::View> hostOr(std::shared_ptr<ui::View> view) {
  if (view)
    return view;
  return ui::Application::shared().keyWindow();
}
}  // namespace

std::shared_ptr<ui::ProgressHUD> OVHUD::showToastMessage(const std::string& text,
                                                         std::shared_ptr<ui::View> view) {
  auto host = hostOr(std::move(view));
  if (!host)
    return nullptr;
  // Overlays already on the host go at once, without animation, so the toast does not stack on
  // them. The loading and completion methods skip this step.
  ui::ProgressHUD::hideAllHUDsForView(host, false);
  auto hud = std::make_shared<ui::ProgressHUD>(host);
  hud->mode = ui::ProgressHUD::Mode::Text;
  hud->labelText = text;
  hud->margin = 10;
  hud->removeFromSuperViewOnHide = true;
  host->addSubview(hud);
  hud->show(true);
  hud->hide(true, kToastSeconds);
  return hud;
}

void OVHUD::hiddenHUD(std::shared_ptr<ui::View> view, bool animated) {
  if (auto host = hostOr(std::move(view)))
    ui::ProgressHUD::hideAllHUDsForView(host, animated);
}

std::shared_ptr<ui::ProgressHUD> OVHUD::showLoadingWithMsg(const std::string& text,
                                                           std::shared_ptr<ui::View> view) {
  auto host = hostOr(std::move(view));
  if (!host)
    return nullptr;
  auto hud = std::make_shared<ui::ProgressHUD>(host);
  if (!text.empty())
    hud->labelText = text;
  host->addSubview(hud);
  hud->show(true);
  return hud;
}

void OVHUD::disMissHUD() {
  hiddenHUD(nullptr, true);
}

void OVHUD::disMissHUDtoView(std::shared_ptr<ui::View> view) {
  // Unlike hiddenHUD, a null view does nothing here and does not fall back to the key window.
  if (view)
    ui::ProgressHUD::hideAllHUDsForView(view, true);
}

std::shared_ptr<ui::ProgressHUD> OVHUD::showCompleteWithMsg(const std::string& text,
                                                            std::shared_ptr<ui::View> view) {
  auto host = hostOr(std::move(view));
  if (!host)
    return nullptr;
  auto hud = std::make_shared<ui::ProgressHUD>(host);
  hud->mode = ui::ProgressHUD::Mode::CustomView;
  auto bytes = ns::crypto::base64Decode(OVImageBase64::completeImgBase64());
  // If the embedded image cannot be decoded, the image view gets a null image and the text is
  // still shown.
  auto image = bytes ? ui::Image::withData(*bytes) : nullptr;
  hud->customView = std::make_shared<ui::ImageView>(image);
  hud->labelText = text;
  host->addSubview(hud);
  hud->show(true);
  hud->hide(true, kCompleteSeconds);
  return hud;
}
