/*
 * Stacks the entries of a list as tappable areas and sizes itself to fit them. setupResult keeps
 * the list, drops the old areas and calls setViewCont once per entry, which places an area at a
 * running position kept in lastCGRect_. Each area carries its index as tag, and singleTapAction
 * uses that tag to find the entry in the kept list and post its link.
 */
#include "feed/HomeworkDescriptionView.h"

#include <algorithm>

#include "app/GlobalUtils.h"
#include "app/TVorClick.h"
#include "feed/FeedStyle.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

constexpr double kIconSize = 28;
constexpr double kTextLeft = 15 + kIconSize + 15;
constexpr double kMaxTextHeight = 42;

std::shared_ptr<ui::Label> entryLabel(const ui::Font& font, const char* color) {
  auto label = std::make_shared<ui::Label>();
  label->setFont(font);
  label->setTextColor(feed::hexColor(color));
  label->setNumberOfLines(2);
  label->setTextAlignment(ui::TextAlignment::Left);
  return label;
}

}  // namespace

HomeworkDescriptionView::HomeworkDescriptionView(const ui::Rect& frame) : ui::View(frame) {
  setBackgroundColor(feed::hexColor("f3f3f7"));
}

void HomeworkDescriptionView::setupResult(const ns::Value& list) {
  if (!list.isArray() || list.count() == 0) return;
  // Taps look entries up in this copy by tag, so it has to be replaced together with the areas.
  extInfo_ = list;
  for (const auto& entry : entries_)
    entry->removeFromSuperview();
  entries_.clear();
  // The y value is the top of the next area, not of the last one. It starts at 15 for the top
  // margin and must be reset before the loop, or a second call would stack below the old height.
  lastCGRect_ = {0, 15, 0, 0};
  for (size_t i = 0; i < list.count(); ++i)
    setViewCont(list.at(i), i);
  ui::Rect f = frame();
  // The position after the last entry already includes 15 of space below it, so it serves as the
  // board's height.
  f.size.height = lastCGRect_.origin.y;
  setFrame(f);
}

void HomeworkDescriptionView::setViewCont(const ns::Value& entry, size_t index) {
  const double width = frame().width();
  auto text = [&entry](const char* key) { return ov::dict::objectForNULLKey(entry, key); };

  auto area = std::make_shared<ui::View>();
  // Every area knows its own entry, so a tap never resolves to another one.
  area->setTag(static_cast<int64_t>(index));
  // The recognizer sits on a subview of this board, so a strong reference would form a cycle.
  // shared_from_this also means the board must already be owned by a shared_ptr when setupResult
  // runs.
  std::weak_ptr<HomeworkDescriptionView> weak =
      std::static_pointer_cast<HomeworkDescriptionView>(shared_from_this());
  area->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
      [weak](ui::GestureRecognizer& g) {
        if (auto self = weak.lock(); self && g.view()) self->singleTapAction(*g.view());
      }));

  auto icon = std::make_shared<ui::ImageView>(ui::Rect{15, 0, kIconSize, kIconSize});
  icon->setImage(ui::Image::named("hwDefaultIcon.png"));
  if (GlobalUtils::isLegalString(text("iconUrl")))
    svc::ImageDownloader::shared().setImageWithURL(icon, text("iconUrl").description(),
                                                   ui::Image::named("hwDefaultIcon"));
  area->addSubview(icon);

  const ui::Font font = ui::Font::boldSystemFontOfSize(feed::kSmallFontSize);
  // Caps the text height at 42, matching the two-line limit of the labels.
  auto measure = [&](const std::string& s) {
    return std::min(kMaxTextHeight,
                    ov::str::qdSizeWithFont(s, font, {width - 70, kMaxTextHeight}).height);
  };

  auto title = entryLabel(font, "7b8188");
  if (GlobalUtils::isLegalString(text("title"))) {
    title->setText(text("title").description());
    title->setFrame({kTextLeft, 0, width - 81, measure(title->text())});
  } else {
    title->setFrame({kTextLeft, 0, 0, 0});
  }
  auto context = entryLabel(font, "b2b3b8");
  if (GlobalUtils::isLegalString(text("context"))) {
    context->setText(text("context").description());
    context->setFrame(
        {kTextLeft, title->frame().maxY() + 5, width - 70, measure(context->text())});
  } else {
    // With no text below it, a title lower than 15 moves down to 6 so that it sits nearer the
    // middle of the 28-high icon.
    if (title->frame().height() < 15) {
      ui::Rect t = title->frame();
      t.origin.y = 6;
      title->setFrame(t);
    }
    context->setFrame({kTextLeft, title->frame().maxY(), width - 70, 0});
  }
  area->addSubview(title);
  area->addSubview(context);

  auto link = std::make_shared<ui::Label>();
  link->setFont(ui::Font::systemFontOfSize(feed::kSmallFontSize));
  link->setTextColor(feed::hexColor("5a70d6"));
  if (GlobalUtils::isLegalString(text("redirectUrl"))) {
    link->setText(text("redirectTitle").description());
    link->setFrame({kTextLeft, context->frame().maxY() + 5, 100, 22});
    link->setHidden(false);
  } else {
    // The empty link keeps its place below the text, because its bottom edge determines the area's
    // height and the next entry's top.
    link->setFrame({kTextLeft, context->frame().maxY() + 5, 0, 0});
    link->setHidden(true);
  }
  area->addSubview(link);

  const double linkBottom = link->frame().maxY();
  area->setFrame({0, lastCGRect_.origin.y, width, std::max(linkBottom, kIconSize)});
  addSubview(area);
  entries_.push_back(area);
  // With title and text both 20 high and a link, the title spans 0 to 20, the text 25 to 45 and
  // the link 50 to 72. A first entry at 15 then puts the next one at 15 + 72 + 15 = 102.
  lastCGRect_ = {0, lastCGRect_.origin.y + linkBottom + 15, width, area->frame().height()};
}

void HomeworkDescriptionView::singleTapAction(const ui::View& area) {
  if (area.tag() < 0) return;
  const ns::Value& entry = extInfo_.at(static_cast<size_t>(area.tag()));
  if (!entry.isDictionary() || entry.count() == 0) return;
  const ns::Value url = ov::dict::objectForNULLKey(entry, "redirectUrl");
  // Entries without a link have the recognizer too, so their taps end here, unlogged.
  if (!GlobalUtils::isLegalString(url)) return;
  TVorClick::event("hwstatus", "flowerboard_click");
  ov::postNotification(kHWRedirectUrl, ns::Value(), ns::Value::dict({{"url", url}}));
}
