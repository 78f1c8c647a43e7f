/*
 * Builds an input row from an icon, a text field and a bottom rule, and computes their positions
 * by hand. The constructor creates the parts, and setFrame passes each later size change to
 * adjustFrame.
 */
#include "account/PLNLeftIconLogView.h"

#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TextField.h"

std::shared_ptr<PLNLeftIconLogView> PLNLeftIconLogView::leftIconLogViewWithIcon(
    std::shared_ptr<ui::Image> icon) {
  auto row = std::make_shared<PLNLeftIconLogView>(ui::Rect{});
  // A new image does not trigger a layout of the row; the icon gets its size when the creator sets
  // the frame afterwards.
  row->imageView->setImage(std::move(icon));
  return row;
}

std::shared_ptr<PLNLeftIconLogView> PLNLeftIconLogView::passwordRowWithIcon(
    std::shared_ptr<ui::Image> icon,
    const std::shared_ptr<ui::TextFieldDelegate>& delegate) {
  auto row = leftIconLogViewWithIcon(std::move(icon));
  row->textField->setPlaceholder("请输入密码");
  row->textField->secureTextEntry = true;
  row->textField->returnKeyType = ui::ReturnKeyType::Done;
  row->textField->setDelegate(delegate);
  return row;
}

PLNLeftIconLogView::PLNLeftIconLogView(const ui::Rect& frame) : ui::View(frame) {
  imageView = std::make_shared<ui::ImageView>();
  textField = std::make_shared<ui::TextField>();
  textField->textAlignment = ui::TextAlignment::Left;
  textField->clearButtonMode = ui::TextField::ViewMode::WhileEditing;
  textField->setBackgroundColor(ui::Color::clearColor());
  bottomLine = std::make_shared<ui::View>();
  bottomLine->setBackgroundColor(ov::color::colorWithHex(kLineColor));
  addSubview(imageView);
  addSubview(textField);
  addSubview(bottomLine);
  setClipsToBounds(true);
  adjustFrame();
}

std::string PLNLeftIconLogView::text() const { return textField->text(); }

void PLNLeftIconLogView::setFrame(const ui::Rect& f) {
  ui::View::setFrame(f);
  // adjustFrame dereferences all three parts, so it is skipped while they do not exist.
  if (imageView) adjustFrame();
}

void PLNLeftIconLogView::adjustFrame() {
  const double H = frame().height();
  const double Wr = frame().width();
  double w = 0, h = 0;
  if (auto img = imageView->image()) {
    w = img->size().width;
    h = img->size().height;
  }
  // The icon never grows past its own size and shrinks to the row height,
  // keeping its aspect ratio.
  const double b = H < h ? H : h;
  // Without an image h is 0, and the test avoids dividing by it. For a 20 by 80 icon in a row 60
  // high and 327 wide, b is 60 and c is 15, so the text field starts at 35, is 272 wide and ends
  // 20 points before the right edge.
  const double c = (b > 0 && h > 0) ? b * w / h : 0;
  imageView->setFrame({10, (H - b) / 2, c, b});
  textField->setFrame({imageView->frame().maxX() + 10, 0, Wr - (c + 40), H});
  bottomLine->setFrame({0, H - 1, Wr, 1});
}
