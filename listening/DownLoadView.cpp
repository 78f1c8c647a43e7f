/*
 * Draws a download progress overlay: a track with a growing fill, a percentage below it and a
 * caption under that. The constructor builds the views once, at zero progress. After that,
 * setCfProgressValue moves the display by resizing the fill against the track's current width and
 * rewriting the percentage.
 */
#include "listening/DownLoadView.h"

#include <algorithm>
#include <cstdio>

#include "platform/uikit/Font.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

// Sum of the stacked parts: track 45, gap 35, percentage 30, gap 15, caption 20. Change it with
// any of them, or the block is no longer vertically centred.
constexpr double kBlockHeight = 145;
constexpr double kTrackHeight = 45;

std::shared_ptr<ui::Image> stretched(const char* name, double leftCap) {
  auto image = ui::Image::named(name);
  return image ? image->stretchableImageWithLeftCapWidth(leftCap, 0) : nullptr;
}

std::shared_ptr<ui::Label> centredLabel(const ui::Rect& frame, const ui::Font& font,
                                        const ui::Color& color, const std::string& text) {
  auto label = std::make_shared<ui::Label>(frame);
  label->setFont(font);
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextColor(color);
  label->setText(text);
  return label;
}

}  // namespace

DownLoadView::DownLoadView(const ui::Rect& frame) : ui::View(frame) {
  const double w = frame.width();
  const double top = (frame.height() - kBlockHeight) / 2;
  imageViewBg = std::make_shared<ui::ImageView>(ui::Rect(10, top, w - 20, kTrackHeight));
  imageViewBg->setImage(stretched("downloadbar1.png", 29));
  addSubview(imageViewBg);
  // Shares the track's origin and is added after it, so it draws on top; later only its width
  // changes.
  imageViewUp = std::make_shared<ui::ImageView>(ui::Rect(10, top, kMinFill, kTrackHeight));
  imageViewUp->setImage(stretched("downloadbar2.png", 17));
  addSubview(imageViewUp);
  labelProgressValue = centredLabel({0, imageViewBg->frame().maxY() + 35, w, 30},
                                    ui::Font::boldSystemFontOfSize(30),
                                    ui::Color::rgb255(38, 38, 38), "0%");
  addSubview(labelProgressValue);
  labelProgressText = centredLabel({0, labelProgressValue->frame().maxY() + 15, w, 20},
                                   ui::Font::systemFontOfSize(13), ui::Color::rgb255(49, 49, 49),
                                   kCaption);
  addSubview(labelProgressText);
}

void DownLoadView::setCfProgressValue(double v) {
  cfProgressValue_ = std::min(v, 1.0);
  ui::Rect fill = imageViewUp->frame();
  // Runs from kMinFill at 0 to the full track width at 1, so 0.5 lands midway between the two.
  fill.size.width = kMinFill + cfProgressValue_ * (imageViewBg->frame().width() - kMinFill);
  imageViewUp->setFrame(fill);
  char text[32];
  // Rounds to a whole percent: 0.256 gives "26%".
  std::snprintf(text, sizeof text, "%.f%%", cfProgressValue_ * 100);
  labelProgressValue->setText(text);
  // Each step reached goes into the HUD record: the overlay hides as soon as
  // the last file is in, so its "100%" is on screen for no more than a moment.
  if (cfProgressValue_ > 0)
    ui::HudLog::record({"overlay", "progress", kCaption, text, "", this});
}
