/*
 * Builds a full-view notice for an empty or failed screen: an icon, a text and, for some types, a
 * button to try again. The type number picks the layout, and the two constructors differ in
 * whether the texts are fixed or come from the caller. Positions are computed once from the frame,
 * each label hanging from the icon's bottom edge. A button goes through connect, so a tap reaches
 * reFreshAction, which runs refreshBlock and takes the view away.
 */
#include "app/Common/TErrorView.h"

#include "app/Common/TStudyBtn.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

using ov::color::hex;

std::shared_ptr<ui::Image> stretched(const char* name) {
  // The caps of 60 from the left and 24 from the top keep the image's edges unstretched when the
  // button is wider or higher than the image.
  return ui::Image::named(name)->stretchableImageWithLeftCapWidth(60, 24);
}

void setStudyBackgrounds(ui::Button& button) {
  button.setBackgroundImage(stretched("btn_study_do.png"), ui::kControlStateNormal);
  button.setBackgroundImage(stretched("btn_study_do_highlight.png"), ui::kControlStateHighlighted);
}

std::shared_ptr<TStudyBtn> studyButton(const ui::Rect& frame) {
  auto button = std::make_shared<TStudyBtn>(frame);
  button->type = 2;
  return button;
}

// Gap from the top of the view that centres icon, label and button (223 points).
constexpr double kBlockHeight = TErrorView::kIconHeight + 30 + 45 + 30;

}  // namespace

TErrorView::TErrorView(const ui::Rect& frame, int32_t type) : ui::View(frame) {
  initViewWith(frame, type);
}

TErrorView::TErrorView(const ui::Rect& frame,
                       int32_t type,
                       const std::string& msg,
                       const std::string& btnTitle)
    : ui::View(frame) {
  initMessageView(frame, type, msg, btnTitle);
}

TErrorView::~TErrorView() {
  // Stays null for types without a button.
  if (retry_)
    retry_->removeTarget(this, ui::kControlEventAllEvents);
}

double TErrorView::defaultIconTop() const {
  // With the block of 223, a view 623 high puts the icon at 200. A view lower than the block gives
  // a negative top, so the icon starts above the view.
  return (frame().height() - kBlockHeight) / 2;
}

double TErrorView::noClassIconTop() const {
  // Centres the icon alone and lifts it by 30, as type 3 has just a text below it.
  return (frame().height() - kIconHeight) / 2 - 30;
}

std::shared_ptr<ui::ImageView> TErrorView::addIcon(const std::string& image, double top) {
  icon_ = std::make_shared<ui::ImageView>(
      ui::Rect((frame().width() - kIconHeight) / 2, top, kIconWidth, kIconHeight));
  icon_->setBackgroundColor(ui::Color::clearColor());
  icon_->setImage(ui::Image::named(image));
  addSubview(icon_);
  return icon_;
}

std::shared_ptr<ui::Label> TErrorView::addLabel(const std::string& text,
                                                double top,
                                                double height) {
  label_ = std::make_shared<ui::Label>(ui::Rect(0, top, frame().width(), height));
  label_->setText(text);
  label_->setTextAlignment(ui::TextAlignment::Center);
  // A default colour; a caller that wants another sets it on the returned label.
  label_->setTextColor(hex("333333"));
  addSubview(label_);
  return label_;
}

void TErrorView::connect(const std::shared_ptr<ui::Button>& button) {
  // Kept so that the destructor can detach the handler, which holds a plain pointer to this view.
  // There is room for one button, and no type connects more than one.
  retry_ = button;
  button->addTarget(
      this, [this](ui::Control&) { reFreshAction(); }, ui::kControlEventTouchUpInside);
  addSubview(button);
}

void TErrorView::initViewWith(const ui::Rect& frame, int32_t type) {
  setBackgroundColor(ui::Color::clearColor());
  double w = frame.width();
  switch (type) {
    case 0: {
      bgImage = std::make_shared<ui::ImageView>(bounds());
      bgImage->setBackgroundColor(ui::Color::clearColor());
      // Type 0 alone creates bgImage, and it starts hidden, so it has no visible effect until
      // someone shows it.
      bgImage->setHidden(true);
      addSubview(bgImage);
      auto icon = addIcon("nework_error_icon", defaultIconTop());
      auto label =
          addLabel("当前网络不畅，请检查您的设置或稍后重试", icon->frame().maxY() + 30, 20);
      label->setTextColor(hex("b2b3b8"));
      label->setFont(ui::Font::systemFontOfSize(15));
      auto button =
          std::make_shared<ui::Button>(ui::Rect(12, label->frame().maxY() + 16, w - 24, 20));
      button->setImage(ui::Image::named("refresh_icon"), ui::kControlStateNormal);
      button->setTitle("点击重新加载", ui::kControlStateNormal);
      // 225 / 14 gives a size of about 16.07 points.
      button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(225.0 / 14));
      button->setTitleColor(hex("5a70d6"), ui::kControlStateNormal);
      connect(button);
      break;
    }
    case 1: {
      auto icon = addIcon("icon_common_network_nodata", defaultIconTop());
      auto label = addLabel("暂无数据~", icon->frame().maxY() + 10, 30);
      // Remembered so that setNoDataTitle can change the text later. Type 0 does not do this, so
      // there the setter stores the title and leaves the label alone.
      noDataDetailLabel_ = label;
      auto button = studyButton(ui::Rect(20, label->frame().maxY() + 16, w - 40, 54));
      setStudyBackgrounds(*button);
      button->setTitle("刷新", ui::kControlStateNormal);
      button->setTitleColor(hex("5a70d6"), ui::kControlStateNormal);
      noDataButton_ = button;
      connect(button);
      break;
    }
    // There is no button in this layout, so no tap here leads to refreshBlock.
    case 3: {
      auto icon = addIcon("icon_common_network_error@2x.png", noClassIconTop());
      noClassDetailLabel_ = addLabel("加入班级后才能看到排行榜~", icon->frame().maxY() + 10, 30);
      break;
    }
    case 8: {
      auto icon = addIcon("icon_common_network_nodata@2x.png", defaultIconTop());
      auto label = addLabel("内容没加载出来哦~", icon->frame().maxY() + 10, 30);
      noDataDetailLabel_ = label;
      auto button = studyButton(ui::Rect(20, label->frame().maxY() + 16, w - 40, 54));
      button->setImage(ui::Image::named("refresh_icon"), ui::kControlStateNormal);
      button->setTitle("点击重新加载", ui::kControlStateNormal);
      button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(225.0 / 14));
      button->setTitleColor(hex("5a70d6"), ui::kControlStateNormal);
      noDataButton_ = button;
      connect(button);
      break;
    }
    // An unlisted type, which here includes 2, leaves an empty view with a clear background.
    default:
      break;
  }
}

// Takes its texts from the caller. Unlike in initViewWith, the buttons are tied to the bottom of
// the view and not to the label, so in a low view they can overlap the text. Types 1 and 3 have no
// button and ignore btnTitle.
void TErrorView::initMessageView(const ui::Rect& frame,
                                 int32_t type,
                                 const std::string& msg,
                                 const std::string& btnTitle) {
  setBackgroundColor(ui::Color::clearColor());
  double w = frame.width();
  double h = frame.height();
  switch (type) {
    case 0: {
      bgImage = std::make_shared<ui::ImageView>(bounds());
      bgImage->setBackgroundColor(ui::Color::clearColor());
      bgImage->setHidden(true);
      bgImage->setImage(
          ui::Image::named("study_studyrecord.png")->stretchableImageWithLeftCapWidth(54, 50));
      addSubview(bgImage);
      auto icon = addIcon("icon_common_network_error@2x.png", defaultIconTop());
      auto label = addLabel(msg, icon->frame().maxY() + 25, 30);
      label->setFont(ui::Font::systemFontOfSize(17));
      // Leaves 30 points below the button: in a view 667 high it runs from 583 to 637.
      auto button = std::make_shared<ui::Button>(ui::Rect(12, h - 54 - 30, w - 24, 54));
      setStudyBackgrounds(*button);
      button->setTitle(btnTitle, ui::kControlStateNormal);
      button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(18));
      button->setTitleColor(hex("ffffff"), ui::kControlStateNormal);
      connect(button);
      break;
    }
    case 1: {
      auto icon = addIcon("notice_empty_icon", defaultIconTop());
      auto label = addLabel(msg, icon->frame().maxY() + 10, 30);
      label->setFont(ui::Font::systemFontOfSize(15));
      label->setTextColor(ui::Color::rgb255(183, 184, 189));
      noDataDetailLabel_ = label;
      break;
    }
    case 2: {
      auto icon = addIcon("icon_common_network_nodata@2x.png", defaultIconTop());
      // This label is not remembered, so setNoDataTitle does not reach it.
      addLabel(msg, icon->frame().maxY() + 10, 30);
      // Sits closer to the edge than the other types' buttons, with 10 points below it.
      auto button = studyButton(ui::Rect(20, h - 45 - 10, w - 40, 45));
      setStudyBackgrounds(*button);
      button->setTitle(btnTitle, ui::kControlStateNormal);
      button->setTitleColor(hex("ffffff"), ui::kControlStateNormal);
      button->layer().cornerRadius = 10;
      connect(button);
      break;
    }
    case 3: {
      auto icon = addIcon("icon_common_network_error@2x.png", noClassIconTop());
      noClassDetailLabel_ = addLabel(msg, icon->frame().maxY() + 10, 30);
      break;
    }
    case 8: {
      auto icon = addIcon("icon_common_network_nodata@2x.png", defaultIconTop());
      noDataDetailLabel_ = addLabel(msg, icon->frame().maxY() + 10, 30);
      auto button = studyButton(ui::Rect(20, h - 54 - 30, w - 40, 54));
      setStudyBackgrounds(*button);
      button->setTitle(btnTitle, ui::kControlStateNormal);
      noDataButton_ = button;
      connect(button);
      break;
    }
    default:
      break;
  }
}

void TErrorView::setNoClassTitle(const std::string& title) {
  noClassTitle_ = title;
  // The label is held weakly and is missing for types other than 3; the title is stored either
  // way.
  if (auto label = noClassDetailLabel_.lock())
    label->setText(title);
}

void TErrorView::setNoDataTitle(const std::string& title) {
  noDataTitle_ = title;
  if (auto label = noDataDetailLabel_.lock())
    label->setText(title);
}

void TErrorView::reFreshAction() {
  // Without a block a tap does nothing and the notice stays on screen.
  if (!refreshBlock)
    return;
  // The block may drop the caller's last reference to this view.
  auto keep = weak_from_this().lock();
  // Running a copy lets the block set a new refreshBlock without destroying the one being run.
  auto block = refreshBlock;
  block();
  // The block may have removed the view itself, so this checks before removing it.
  if (superviewPtr())
    removeFromSuperview();
}
