/*
 * Shows loading cards inside progress HUDs and takes them down again. The loading methods choose a
 * host view, fall back to the key window, give up if there is none, and end in showCard. Dismissal
 * finds the turning ring and the backing by the tags set while building, so both sides must use
 * the same constants.
 */
#include "media/MediaGlobalUtils.h"

#include <algorithm>
#include <numbers>
#include <vector>

#include "app/StringCategory.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/Window.h"

namespace {

// The card is the label's width plus a margin of 5 on each side.
constexpr double kCardWidth = 110;
constexpr double kLabelWidth = 100;
constexpr double kMinLabelHeight = 25;
const ui::Rect kRingFrame(25, 10, 59, 59);

std::shared_ptr<ui::View> keyWindow() {
  return ui::Application::shared().keyWindow();
}

std::shared_ptr<ui::ImageView> ringImage(const char* name, int64_t tag) {
  auto image = ui::make<ui::ImageView>(ui::Image::named(name));
  image->setFrame(kRingFrame);
  image->setTag(tag);
  return image;
}

// The card: three stacked ring images (the top one turning) over the message.
std::shared_ptr<ui::View> loadingCard(double alpha, const std::string& msg) {
  auto card = ui::make<ui::View>();
  card->setBackgroundColor(ui::Color::clearColor());
  card->addSubview(ringImage("ms_loadingbg", MediaGlobalUtils::kLoadingBackTag));
  card->addSubview(ringImage("ms_loadingline", MediaGlobalUtils::kLoadingLineTag));
  card->addSubview(MediaGlobalUtils::rotate360DegreeWithImageView(
      ringImage("ms_loading", MediaGlobalUtils::kLoadingTurnTag)));

  const ui::Font font = ui::Font::systemFontOfSize(14);
  // The text is measured at the label's width with practically unlimited height, so long messages
  // wrap and the card grows, while short ones still get 25.
  const double height = std::max(
      kMinLabelHeight, ov::str::qdSizeWithFont(msg, font, ui::Size{kLabelWidth, 1e9}).height);
  auto label = ui::make<ui::Label>(ui::Rect(5, kRingFrame.maxY(), kLabelWidth, height));
  label->setFont(font);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setNumberOfLines(0);
  label->setTextColor(
      ov::color::colorWithHex(alpha == 0 ? "999999" : "ffffff").value_or(ui::Color::whiteColor()));
  label->setText(msg);
  card->addSubview(label);
  // Set last because the height follows the label: the ring ends at 10 + 59 = 69, so a label of
  // height 25 gives 69 + 25 + 15 = 109.
  card->setFrame(ui::Rect(100, 100, kCardWidth, label->frame().maxY() + 15));
  return card;
}

void showCard(double alpha, const std::string& msg, const std::shared_ptr<ui::View>& host) {
  auto hud = std::make_shared<ui::ProgressHUD>(host);
  // Hiding the HUD then also takes it out of the host, so finished cards don't pile up there.
  hud->removeFromSuperViewOnHide = true;
  hud->mode = ui::ProgressHUD::Mode::CustomView;
  hud->customView = loadingCard(alpha, msg);
  hud->addSubview(hud->customView);
  hud->margin = 0;
  hud->labelText = "";
  hud->opacity = alpha;
  // Touches pass through the card to the views beneath it.
  hud->setUserInteractionEnabled(false);
  host->addSubview(hud);
  hud->show(true);
}

}  // namespace

void MediaGlobalUtils::showLoadingWithBgALphaWithStudy(double alpha,
                                                       const std::string& msg,
                                                       const std::shared_ptr<ui::View>& view,
                                                       bool study) {
  auto host = view ? view : keyWindow();
  if (!host)
    return;
  // Added before the card so that it lies underneath.
  if (study)
    addBgView(host);
  showCard(alpha, msg, host);
}

void MediaGlobalUtils::showLoadingWithBgALpha(double alpha, const std::string& msg) {
  showLoadingWithBgALphaWithStudy(alpha, msg, nullptr, false);
}

void MediaGlobalUtils::showLoadingWithBgALphaWithBgColor(double alpha,
                                                         const std::string& msg,
                                                         const std::shared_ptr<ui::View>& view,
                                                         const std::string& bgColor) {
  auto host = view;
  if (!host) {
    host = keyWindow();
    if (!host)
      return;
    host->setBackgroundColor(ui::Color::clearColor());
  }
  auto backing = ui::make<ui::View>(ui::Screen::main().bounds());
  backing->setBackgroundColor(ov::color::colorWithHex(bgColor));
  backing->setUserInteractionEnabled(false);
  backing->setTag(kBackingTag);
  host->addSubview(backing);
  showCard(alpha, msg, host);
}

// On a 320 by 568 phone d is 253.3 + 20 = 273.3 and full is about 321.3, giving a frame of about
// (23.3, 90, 273.3, 301.3). The top works out at 90 for any width, since full cancels out. A
// screen under 500 high loses 50 of width; on a pad the width is computed afresh, replacing both
// earlier values.
ui::Rect MediaGlobalUtils::studyCardFrame() {
  const ui::Rect screen = ui::Screen::main().bounds();
  const double ws = screen.size.width;
  double d = ws * 19 / 24 + 20;
  if (screen.size.height < 500)
    d -= 50;
  if (ui::Screen::main().isPad())
    d = ws * 19 / 24 - 200;
  const double full = d * 670 / 570;
  const double e = full - 20;
  return ui::Rect((ws - d) / 2, full / 2 + 80 - e / 2, d, e);
}

void MediaGlobalUtils::addBgView(const std::shared_ptr<ui::View>& view) {
  if (!view)
    return;
  // The caps of 33 keep the corners undistorted while the middle stretches to the frame.
  auto background = ui::make<ui::ImageView>(
      ui::Image::named("ms_card_bg.png")->stretchableImageWithLeftCapWidth(33, 33));
  background->setFrame(studyCardFrame());
  view->addSubview(background);
}

std::shared_ptr<ui::ImageView> MediaGlobalUtils::rotate360DegreeWithImageView(
    const std::shared_ptr<ui::ImageView>& imageView) {
  if (!imageView)
    return imageView;
  ui::LayerAnimation turn;
  turn.keyPath = "transform";
  turn.fromValue = 0;
  turn.toValue = std::numbers::pi / 2;
  turn.duration = 0.25;
  // Each quarter turn starts where the last one ended; without this the ring would jump back every
  // 0.25 s. A full turn takes 1 s, and 100000 repeats last 25000 s, nearly seven hours.
  turn.cumulative = true;
  turn.repeatCount = 100000;
  // Redrawn at the view's size, so the turning picture is exactly the view.
  if (auto image = imageView->image())
    imageView->setImage(GlobalUtils::imageWithImage(image, imageView->frame().size));
  imageView->layer().addAnimation(turn, "");
  return imageView;
}

void MediaGlobalUtils::dismiss() {
  // Found first: the base dismissal takes the card's HUD out of the window.
  auto window = keyWindow();
  auto ring = window ? window->viewWithTag(kLoadingTurnTag) : nullptr;
  GlobalUtils::dismiss();
  if (ring) {
    // Zero opacity hides the ring at once, and removing the animations ends the remaining repeats.
    ring->layer().opacity = 0;
    ring->layer().removeAllAnimations();
  }
}

void MediaGlobalUtils::dismissMBHudFromView(const std::shared_ptr<ui::View>& view) {
  dismiss();
  GlobalUtils::dismissMBHudFromView(view);
  auto host = view ? view : keyWindow();
  if (!host)
    return;
  // Loops over a copy, because removing a view changes the host's own list. The break limits each
  // call to one backing.
  for (const auto& sub : std::vector(host->subviews())) {
    if (sub->tag() == kBackingTag) {
      sub->removeFromSuperview();
      break;
    }
  }
  ui::ProgressHUD::hideAllHUDsForView(host, true);
}

std::string MediaGlobalUtils::getLocalMd5PathFromDocument(const std::string& folder,
                                                          const std::string& string) {
  // The arguments swap places here; both are strings, so the compiler wouldn't notice a mix-up.
  return app::str::getLocalMd5PathFromDocument(string, folder);
}

void MediaGlobalUtils::showImage(const std::shared_ptr<ui::Image>& image, const std::string&) {
  ui::StatusHUD::showImage(image, kVolumeTooLowText);
}
