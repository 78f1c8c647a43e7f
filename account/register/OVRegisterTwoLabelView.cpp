/*
 * Lays out an icon beside a title and a scrolling detail text. The constructor creates the parts
 * with their styles, and layoutSubviews() computes every frame from the current bounds, texts and
 * icon. The icon comes first because its width decides how much is left for measuring the texts.
 */
#include "account/register/OVRegisterTwoLabelView.h"

#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextMeasurer.h"

OVRegisterTwoLabelView::OVRegisterTwoLabelView(const ui::Rect& frame) : ui::View(frame) {
  const ui::Color orange = ov::color::colorWithHex("ff6600").value_or(ui::Color::orangeColor());
  iconView = std::make_shared<ui::ImageView>();
  addSubview(iconView);
  scrollView = std::make_shared<ui::ScrollView>();
  scrollView->bounces = false;
  addSubview(scrollView);
  detailLabel = std::make_shared<ui::Label>();
  detailLabel->setTextColor(orange);
  detailLabel->setBackgroundColor(ui::Color::clearColor());
  detailLabel->setFont(ui::Font::systemFontOfSize(20));
  detailLabel->setNumberOfLines(0);
  detailLabel->setAdjustsFontSizeToFitWidth(true);
  scrollView->addSubview(detailLabel);
  titleLable = std::make_shared<ui::Label>();
  titleLable->setTextColor(orange);
  titleLable->setBackgroundColor(ui::Color::clearColor());
  titleLable->setTextAlignment(ui::TextAlignment::Center);
  titleLable->setFont(ui::Font::systemFontOfSize(24));
  addSubview(titleLable);
}

void OVRegisterTwoLabelView::layoutSubviews() {
  ui::View::layoutSubviews();
  const ui::Size size = bounds().size;

  ui::Size icon;
  if (auto image = iconView->image()) {
    icon = image->size();
    if (icon.width > 0 && icon.height > 0 && icon.height < size.height) {
      // An icon lower than the view is scaled up to its height in proportion: 40 by 50 in a height
      // of 100 becomes 80 by 100. The width must be computed before the height is overwritten.
      // Taller icons keep their size.
      icon.width = icon.width * size.height / icon.height;
      icon.height = size.height;
    }
  }
  iconView->setFrame({0, 0, icon.width, icon.height});

  const double tw = size.width - icon.width;
  const double dh = ui::TextMeasurer::boundingSize(detailLabel->text(), detailLabel->font(), tw).height;
  detailLabel->setFrame({0, 0, tw, dh});
  if (dh > kMaxDetailHeight) {
    // Long text gets a window of fixed height at the bottom and scrolls inside it.
    scrollView->setFrame({icon.width, size.height - kMaxDetailHeight, tw, kMaxDetailHeight});
    scrollView->setContentSize(detailLabel->frame().size);
  } else {
    scrollView->setFrame({icon.width, size.height - dh, tw, dh});
  }

  const double th = ui::TextMeasurer::boundingSize(titleLable->text(), titleLable->font(), tw).height;
  titleLable->setFrame({icon.width, 0, tw, th});

  // When title and detail leave room to spare, the detail area grows to fill everything below the
  // title. With height 200, title 30 and detail 50, it becomes 170 high starting at y 30, which
  // replaces the frame set above.
  if (size.height > th + detailLabel->frame().size.height) {
    const double h = size.height - th;
    scrollView->setFrame({icon.width, size.height - h, tw, h});
    ui::Rect d = detailLabel->frame();
    d.size.height = h;
    detailLabel->setFrame(d);
  }
}
