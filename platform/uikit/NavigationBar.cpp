/*
 * Resolves look properties by taking the bar's own value first and the process-wide one second,
 * and lays out the bar's subviews by hand. showItem stores the item, back title and back callback,
 * then hooks the item's change callback so that later edits to the item come back into rebuild.
 * rebuild throws the subviews away and makes the row again from that stored state, so nothing is
 * patched in place. The item is held weakly: once its owners let go, the next rebuild leaves the
 * bar empty.
 */
#include "platform/uikit/NavigationBar.h"

#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

NavigationBar::NavigationBar() : View(Rect(0, 20, Screen::main().bounds().width(), kHeight)) {}

NavigationBarAppearance& NavigationBar::appearance() {
  static NavigationBarAppearance& a =
      *new NavigationBarAppearance();  // process-wide: never destroyed
  return a;
}

std::optional<Color> NavigationBar::barTintColor() const {
  // Resolved on each read, so a later change to the shared value is seen by a bar without its own.
  // Setting nullopt on a bar means "use the shared one", not "no color".
  return own_.barTintColor ? own_.barTintColor : appearance().barTintColor;
}
std::optional<TextAttributes> NavigationBar::titleTextAttributes() const {
  return own_.titleTextAttributes ? own_.titleTextAttributes : appearance().titleTextAttributes;
}
void NavigationBar::setTitleTextAttributes(const std::optional<TextAttributes>& a) {
  own_.titleTextAttributes = a;
  // Title attributes are applied only while the label is being built, so new ones need a rebuild
  // to show.
  rebuild();
}
std::shared_ptr<Image> NavigationBar::shadowImage() const {
  return own_.shadowImage ? own_.shadowImage : appearance().shadowImage;
}
std::shared_ptr<Image> NavigationBar::backIndicatorImage() const {
  return own_.backIndicatorImage ? own_.backIndicatorImage : appearance().backIndicatorImage;
}
std::shared_ptr<Image> NavigationBar::backIndicatorTransitionMaskImage() const {
  return own_.backIndicatorTransitionMaskImage ? own_.backIndicatorTransitionMaskImage
                                               : appearance().backIndicatorTransitionMaskImage;
}
std::shared_ptr<Image> NavigationBar::backgroundImageForBarMetrics(BarMetrics m) const {
  auto it = own_.backgroundImages.find(m);
  // The key decides here, not the pointer: a null image set for these metrics is returned as null
  // and hides the shared one.
  if (it != own_.backgroundImages.end())
    return it->second;
  auto jt = appearance().backgroundImages.find(m);
  return jt == appearance().backgroundImages.end() ? nullptr : jt->second;
}
bool NavigationBar::isTranslucent() const {
  // Tests whether a value was set, so an own false wins over a shared true.
  if (own_.translucent)
    return *own_.translucent;
  return appearance().translucent.value_or(true);
}

void NavigationBar::showItem(const std::shared_ptr<NavigationItem>& item,
                             const std::optional<std::string>& backTitle,
                             std::function<void()> onBack) {
  // A replaced item must stop driving this bar; the same item shown again simply gets a new
  // callback below.
  if (auto old = item_.lock(); old && old != item)
    old->setOnChange(nullptr);
  item_ = item;
  backTitle_ = backTitle;
  onBack_ = std::move(onBack);
  if (item) {
    // The item's callback holds the bar weakly, so an item that outlives the bar does nothing on
    // change. The bar must be owned by a shared_ptr, or this pointer is empty and item edits never
    // reach it.
    std::weak_ptr<NavigationBar> weak =
        std::static_pointer_cast<NavigationBar>(weak_from_this().lock());
    item->setOnChange([weak] {
      if (auto bar = weak.lock())
        bar->rebuild();
    });
  }
  rebuild();
}

// A custom view wins over everything else and keeps its own size. Spaces give null, which rebuild
// skips, so a flexible space takes no room.
static std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item) {
  if (item->customView)
    return item->customView;
  if (item->systemItem == BarButtonItem::SystemItem::FixedSpace ||
      item->systemItem == BarButtonItem::SystemItem::FlexibleSpace)
    return nullptr;
  auto b = std::make_shared<Button>(Button::Type::System);
  if (!item->title.empty())
    b->setTitle(item->title, kControlStateNormal);
  if (item->image)
    b->setImage(item->image, kControlStateNormal);
  b->setEnabled(item->enabled);
  std::weak_ptr<BarButtonItem> weak = item;
  b->addTarget(
      nullptr,
      [weak](Control&) {
        if (auto i = weak.lock())
          i->trigger();
      },
      kControlEventTouchUpInside);
  // Must follow the title and image, because rebuild places the button by the size found here.
  b->sizeToFit();
  return b;
}

void NavigationBar::rebuild() {
  // Keeps the bar alive to the end of the rebuild, even if the last outside reference goes on the
  // way.
  auto keep = weak_from_this().lock();
  // Custom views belong to their items; detach them without destroying them.
  removeAllSubviews();
  back_.reset();
  auto item = item_.lock();
  if (!item)
    return;
  double w = frame().width(), h = frame().height();
  double left = 8;
  // The left list is tested for being empty, so even a list holding just a null entry suppresses
  // the back button unless the item supplements it.
  bool showBack = backTitle_ && !item->hidesBackButton() &&
                  (item->leftBarButtonItems().empty() || item->leftItemsSupplementBackButton());
  if (showBack) {
    back_ = std::make_shared<Button>(Button::Type::System);
    back_->setTitle(*backTitle_, kControlStateNormal);
    if (auto img = backIndicatorImage())
      back_->setImage(img, kControlStateNormal);
    // The button gets its own copy: a tap can pop the screen and so reach showItem, which assigns
    // onBack_ while the old callback is still running.
    auto cb = onBack_;
    back_->addTarget(
        nullptr,
        [cb](Control&) {
          if (cb)
            cb();
        },
        kControlEventTouchUpInside);
    back_->sizeToFit();
    back_->setFrame(Rect(left, (h - back_->frame().height()) / 2, back_->frame().width(),
                         back_->frame().height()));
    addSubview(back_);
    left += back_->frame().width() + 8;
  }
  for (auto& it : item->leftBarButtonItems()) {
    if (!it)
      continue;
    if (it->systemItem == BarButtonItem::SystemItem::FixedSpace) {
      // A fixed space adds its width alone, without the 8-point gap. Two 40-wide buttons around a
      // space of 10 start at 8 and 8 + 40 + 8 + 10 = 66.
      left += it->width;
      continue;
    }
    if (auto v = viewForItem(it)) {
      Rect f = v->frame();
      v->setFrame(Rect(left, (h - f.height()) / 2, f.width(), f.height()));
      addSubview(v);
      left += f.width() + 8;
    }
  }
  // Right items run from the edge inward, so the first in the list is the rightmost. With a bar
  // 320 wide and items of 40 and 30, they land at x = 272 and x = 234.
  double right = w - 8;
  for (auto& it : item->rightBarButtonItems()) {
    if (!it)
      continue;
    if (it->systemItem == BarButtonItem::SystemItem::FixedSpace) {
      right -= it->width;
      continue;
    }
    if (auto v = viewForItem(it)) {
      Rect f = v->frame();
      right -= f.width();
      v->setFrame(Rect(right, (h - f.height()) / 2, f.width(), f.height()));
      addSubview(v);
      right -= 8;
    }
  }
  // A title view replaces the title text. Either is centered on the whole bar, not on the room
  // left between the side items.
  if (auto tv = item->titleView()) {
    Rect f = tv->frame();
    tv->setFrame(Rect((w - f.width()) / 2, (h - f.height()) / 2, f.width(), f.height()));
    addSubview(tv);
  } else if (!item->title().empty()) {
    auto label = std::make_shared<Label>();
    label->setText(item->title());
    label->setFont(Font::boldSystemFontOfSize(17));
    if (auto a = titleTextAttributes()) {
      if (a->font)
        label->setFont(*a->font);
      if (a->foregroundColor)
        label->setTextColor(*a->foregroundColor);
    }
    // Measured after the attributes are applied, since the font changes the size.
    Size s = label->sizeThatFits({0, 0});
    label->setFrame(Rect((w - s.width) / 2, (h - s.height) / 2, s.width, s.height));
    addSubview(label);
  }
}

std::string NavigationBar::describeDetails() const {
  return isTranslucent() ? "" : " opaque";
}

}  // namespace ui
