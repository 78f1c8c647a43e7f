/*
 * Shows one class as a row of an action sheet, in one of two layouts. A joinable class uses only
 * detailLine, over the full height, and can show a check mark; any other has its name in titleLine
 * and a grey note below. setClazz picks the case and layoutSubviews recognises it by whether
 * titleLine is empty, so that text decides the layout.
 */
#include "account/register/OVRegisterActionSheetCell.h"

#include "account/register/OVRegisterClazzList.h"
#include "account/register/OVRegisterImage.h"
#include "account/register/OVRegisterSetting.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {
ui::Color sheetColor(const std::string& h) { return ui::Color::fromHex(h).value_or(ui::Color::blackColor()); }
}  // namespace

OVRegisterActionSheetCell::OVRegisterActionSheetCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  titleLine = std::make_shared<ui::Label>();
  detailLine = std::make_shared<ui::Label>();
  imageV = std::make_shared<ui::ImageView>(OVRegisterImage::imageNamedNoStretching("reg_login_check"));
  imageV->setHidden(true);
  dottedLine = std::make_shared<ui::View>();
  dottedLine->setBackgroundColor(ui::Color::rgb(0.8, 0.8, 0.8));
  contentView()->addSubview(titleLine);
  contentView()->addSubview(detailLine);
  contentView()->addSubview(imageV);
  contentView()->addSubview(dottedLine);
}

bool OVRegisterActionSheetCell::joinable(const OVRegisterClazz& clazz) {
  return clazz.clazz_status.boolValue();
}

void OVRegisterActionSheetCell::setClazz(const std::shared_ptr<OVRegisterClazz>& clazz) {
  clazz_ = clazz;
  const std::string name = clazz && clazz->clazz_name ? *clazz->clazz_name : "";
  // Both branches set the font and colour of the labels they fill, because a reused cell may have
  // shown the other case before.
  if (clazz && joinable(*clazz)) {
    titleLine->setText("");
    detailLine->setText(name);
    detailLine->setFont(ui::Font::systemFontOfSize(17));
    detailLine->setTextColor(sheetColor("333333"));
  } else {
    titleLine->setText(name);
    titleLine->setFont(ui::Font::systemFontOfSize(17));
    titleLine->setTextColor(sheetColor("999999"));
    detailLine->setText("(无法加入)");
    detailLine->setFont(ui::Font::systemFontOfSize(12));
    detailLine->setTextColor(sheetColor("999999"));
  }
  // A newly assigned class starts unmarked; setSelected brings the mark back.
  imageV->setHidden(true);
}

void OVRegisterActionSheetCell::setSelected(bool selected, bool animated) {
  ui::TableViewCell::setSelected(selected, animated);
  // The base class has taken in the selection by now, but a class that cannot be joined gets no
  // mark and keeps its grey text.
  if (!clazz_ || !joinable(*clazz_)) {
    imageV->setHidden(true);
    return;
  }
  imageV->setHidden(!selected);
  detailLine->setTextColor(
      selected ? sheetColor(OVRegisterSetting::sharedRegisterSetting()->TransparentButtonTitleColor().value_or(
                     "3eb6f4"))
               : sheetColor("333333"));
}

void OVRegisterActionSheetCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  const ui::Rect b = contentView()->bounds();
  ui::Size check = imageV->image() ? imageV->image()->size() : ui::Size{20, 20};
  imageV->setFrame({b.size.width - 15 - check.width, (b.size.height - check.height) / 2,
                    check.width, check.height});
  // Leaves 15 at either side and 10 before the mark, whose width stays reserved while it is
  // hidden, so the text does not shift on selection. With a row 320 wide and a mark of 20, the
  // mark starts at 285 and the text takes 260, from 15 to 275.
  const double textWidth = b.size.width - 30 - check.width - 10;
  if (titleLine->text().empty()) {
    detailLine->setFrame({15, 0, textWidth, b.size.height});
  } else {
    titleLine->setFrame({15, 8, textWidth, 25});
    detailLine->setFrame({15, 33, textWidth, 20});
  }
  dottedLine->setFrame({0, b.size.height - 1, b.size.width, 1});
}
