#include "platform/uikit/Testing.h"

#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AppearanceStore.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Describe.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Pasteboard.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/TabBar.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/internal/Modals.h"

namespace ui::testing {

namespace {
// Visible on screen: neither it nor an ancestor hidden or transparent.
bool onScreen(const View& v) {
  for (const View* p = &v; p; p = p->superviewPtr()) {
    if (p->isHidden() || p->alpha() <= 0.01)
      return false;
  }
  return true;
}
bool interactive(const View& v) {
  for (const View* p = &v; p; p = p->superviewPtr()) {
    if (!p->isUserInteractionEnabled() && p != &v)
      return false;
  }
  return v.isUserInteractionEnabled();
}
}  // namespace

Point middleInWindow(const View& v) {
  return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr);
}

bool tap(const std::shared_ptr<View>& v) {
  layoutPass();  // as the platform does before a touch or a read of the screen
  if (!v || !onScreen(*v))
    return false;
  if (auto c = std::dynamic_pointer_cast<Control>(v)) {
    if (!c->isEnabled() || !interactive(*c))
      return false;
    const Point at = middleInWindow(*c);
    touchAt(c, TouchPhase::Began, at);
    touchAt(c, TouchPhase::Ended, at);
    return true;
  }
  if (!interactive(*v))
    return false;
  auto enabledTap = [](const View& view, bool oneTapOnly) -> std::shared_ptr<TapGestureRecognizer> {
    for (auto& g : view.gestureRecognizers()) {
      auto t = std::dynamic_pointer_cast<TapGestureRecognizer>(g);
      if (t && t->isEnabled() && (!oneTapOnly || t->numberOfTapsRequired == 1))
        return t;
    }
    return nullptr;
  };
  auto t = enabledTap(*v, true);
  if (!t) {
    auto multi = enabledTap(*v, false);
    if (!multi)
      return false;
    // Its recognisers want more taps: a single touch fails them and reaches
    // the nearest one-tap recogniser above, if there is one.
    for (auto view = v->superview(); view && !t && interactive(*view); view = view->superview())
      t = enabledTap(*view, true);
    if (!t)
      t = multi;
  }
  Point center = v->convertPointToView({v->bounds().midX(), v->bounds().midY()}, nullptr);
  bool fired = t->fire(GestureRecognizer::State::Ended, center);
  t->reset();
  return fired;
}

bool tapButton(const std::shared_ptr<View>& root, const std::string& title) {
  for (auto& b : findAll<Button>(root)) {
    if (b->currentTitle().value_or("") == title && onScreen(*b))
      return tap(b);
  }
  return false;
}

bool tapBarButton(const std::shared_ptr<BarButtonItem>& item) {
  if (!item)
    return false;
  if (item->customView)
    return tap(item->customView);
  return item->trigger();
}

bool type(const std::shared_ptr<TextField>& field, const std::string& text) {
  if (!field || !field->isEnabled())
    return false;
  if (!field->isFirstResponder() && !field->becomeFirstResponder())
    return false;
  for (char32_t c : TextMeasurer::decode(text)) {
    if (!field->insertText(TextMeasurer::encode(std::u32string(1, c))))
      return false;
  }
  return true;
}

bool type(const std::shared_ptr<TextView>& view, const std::string& text) {
  if (!view)
    return false;
  if (!view->isFirstResponder() && !view->becomeFirstResponder())
    return false;
  for (char32_t c : TextMeasurer::decode(text)) {
    if (!view->insertText(TextMeasurer::encode(std::u32string(1, c))))
      return false;
  }
  return true;
}

bool paste(const std::shared_ptr<TextField>& field, const std::string& text) {
  if (!field || !field->isEnabled())
    return false;
  if (!field->isFirstResponder() && !field->becomeFirstResponder())
    return false;
  return field->insertText(text);
}

bool paste(const std::shared_ptr<TextView>& view, const std::string& text) {
  if (!view)
    return false;
  if (!view->isFirstResponder() && !view->becomeFirstResponder())
    return false;
  return view->insertText(text);
}

bool pressReturn(const std::shared_ptr<TextField>& field) {
  return field && field->pressReturn();
}

std::shared_ptr<TableViewCell> cellForRow(const std::shared_ptr<TableView>& table,
                                          const IndexPath& ip) {
  if (!table)
    return nullptr;
  if (auto c = table->cellForRowAtIndexPath(ip))
    return c;
  if (ip.section >= table->numberOfSections() || ip.row >= table->numberOfRowsInSection(ip.section))
    return nullptr;
  table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
  return table->cellForRowAtIndexPath(ip);
}

bool selectRow(const std::shared_ptr<TableView>& table, const IndexPath& ip) {
  layoutPass();
  if (!table || !onScreen(*table) || !table->isUserInteractionEnabled())
    return false;
  cellForRow(table, ip);
  return table->tapRow(ip);
}

bool dragToTop(ScrollView& sv) {
  layoutPass();
  return sv.dragToTop(sv.refreshHeader() ? RefreshControl::kHeight : 0);
}

bool dragToEnd(ScrollView& sv) {
  layoutPass();
  return sv.dragToEnd(sv.refreshFooter() ? RefreshControl::kHeight : 0);
}

bool selectItem(const std::shared_ptr<CollectionView>& collection, const IndexPath& ip) {
  layoutPass();
  if (!collection || !onScreen(*collection) || !collection->isUserInteractionEnabled())
    return false;
  if (!collection->cellForItemAtIndexPath(ip))
    collection->scrollToItemAtIndexPath(ip, false);
  return collection->tapItem(ip);
}

bool tapBack(const std::shared_ptr<NavigationController>& nav) {
  return nav && nav->backButtonTapped();
}

bool swipeBack(const std::shared_ptr<NavigationController>& nav) {
  if (!nav || nav->viewControllers().size() <= 1)
    return false;
  auto g = nav->interactivePopGestureRecognizer();
  nav->view();
  size_t before = nav->viewControllers().size();
  bool fired = g->fire(GestureRecognizer::State::Ended, {1, 300});
  g->reset();
  return fired && nav->viewControllers().size() < before;
}

bool tapTab(const std::shared_ptr<TabBarController>& tabs, int64_t index) {
  return tabs && tabs->tapTab(index);
}

bool tapTabWithTag(const std::shared_ptr<TabBarController>& tabs, int64_t tag) {
  if (!tabs)
    return false;
  int64_t i = tabs->tabBar()->indexOfItemWithTag(tag);
  return i >= 0 && tabs->tapTab(i);
}

bool fireGesture(GestureRecognizer& g, GestureRecognizer::State s, Point windowPoint) {
  layoutPass();
  return g.fire(s, windowPoint);
}

void touch(const std::shared_ptr<View>& v, TouchPhase phase, Point inSuperview) {
  if (!v)
    return;
  View* sup = v->superviewPtr();
  touchAt(v, phase, sup ? sup->convertPointToView(inSuperview, nullptr) : inSuperview);
}

void touchAt(const std::shared_ptr<View>& v, TouchPhase phase, Point w) {
  layoutPass();
  if (!v)
    return;
  std::vector<Touch> t{Touch{w, 1, v.get()}};
  switch (phase) {
    case TouchPhase::Began:
      v->touchesBegan(t);
      break;
    case TouchPhase::Moved:
      v->touchesMoved(t);
      break;
    case TouchPhase::Ended:
      v->touchesEnded(t);
      break;
    case TouchPhase::Cancelled:
      v->touchesCancelled(t);
      break;
  }
}

std::vector<std::shared_ptr<View>> visibleAlerts() {
  return internal::modals();
}

bool clickAlertButton(int64_t index) {
  auto all = internal::modals();
  if (all.empty())
    return false;
  auto top = all.back();
  if (auto a = std::dynamic_pointer_cast<AlertView>(top)) {
    if (index < 0 || index >= a->numberOfButtons())
      return false;
    a->dismissWithClickedButtonIndex(index, true);
    return true;
  }
  if (auto s = std::dynamic_pointer_cast<ActionSheet>(top)) {
    if (index < 0 || index >= s->numberOfButtons())
      return false;
    s->dismissWithClickedButtonIndex(index, true);
    return true;
  }
  return false;
}

bool clickAlertButtonTitled(const std::string& title) {
  auto all = internal::modals();
  if (all.empty())
    return false;
  std::vector<std::string> titles;
  if (auto a = std::dynamic_pointer_cast<AlertView>(all.back()))
    titles = a->buttonTitles();
  if (auto s = std::dynamic_pointer_cast<ActionSheet>(all.back()))
    titles = s->buttonTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == title)
      return clickAlertButton(static_cast<int64_t>(i));
  }
  return false;
}

static std::vector<std::string> textsOf(const View& v) {
  if (auto l = dynamic_cast<const Label*>(&v))
    return {l->text()};
  if (auto b = dynamic_cast<const Button*>(&v))
    return {b->currentTitle().value_or("")};
  if (auto f = dynamic_cast<const TextField*>(&v))
    return {f->text(), f->placeholder()};
  if (auto t = dynamic_cast<const TextView*>(&v))
    return {t->text()};
  if (auto h = dynamic_cast<const ProgressHUD*>(&v))
    return {h->labelText, h->detailsLabelText};
  return {};
}

static void walk(const std::shared_ptr<View>& v,
                 const std::function<void(const std::shared_ptr<View>&)>& f) {
  if (!v || v->isHidden() || v->alpha() <= 0.01 || v->isInternal())
    return;
  f(v);
  auto subs = v->subviews();
  for (auto& s : subs)
    walk(s, f);
}

std::vector<std::shared_ptr<View>> findByText(const std::shared_ptr<View>& root,
                                              const std::string& text) {
  std::vector<std::shared_ptr<View>> out;
  walk(root, [&](const std::shared_ptr<View>& v) {
    for (auto& t : textsOf(*v)) {
      if (!t.empty() && t == text) {
        out.push_back(v);
        break;
      }
    }
  });
  return out;
}

std::shared_ptr<View> firstByText(const std::shared_ptr<View>& root, const std::string& text) {
  auto all = findByText(root, text);
  return all.empty() ? nullptr : all.front();
}

std::vector<std::shared_ptr<View>> findByTag(const std::shared_ptr<View>& root, int64_t tag) {
  std::vector<std::shared_ptr<View>> out;
  walk(root, [&](const std::shared_ptr<View>& v) {
    if (v->tag() == tag)
      out.push_back(v);
  });
  return out;
}

std::vector<std::shared_ptr<View>> findByClass(const std::shared_ptr<View>& root,
                                               const std::string& className) {
  std::vector<std::shared_ptr<View>> out;
  walk(root, [&](const std::shared_ptr<View>& v) {
    if (v->className() == className)
      out.push_back(v);
  });
  return out;
}

std::string describeScreen() {
  layoutPass();
  std::string out;
  if (auto w = Application::shared().keyWindow())
    out += describe(w);
  for (auto& m : internal::modals())
    out += describe(m);
  return out;
}

std::vector<HudEvent> hudHistory() {
  return HudLog::events();
}

std::vector<std::string> toastHistory() {
  std::vector<std::string> out;
  for (auto& e : HudLog::events()) {
    if (e.hud == "progress" && e.action == "show" && e.mode == "text")
      out.push_back(e.text);
  }
  return out;
}

void clearHudHistory() {
  HudLog::clear();
}

std::vector<internal::AnimationRecord> animationHistory() {
  return internal::animationHistory();
}
size_t pendingAnimations() {
  return internal::pendingAnimations();
}
void interruptAnimations() {
  internal::interruptAnimations();
}

void reset() {
  if (auto* fr = Responder::currentFirstResponder())
    fr->resignFirstResponder();
  Keyboard::reset();
  Application::shared().reset();
  Screen::main().reset();
  Device::current().reset();
  PopoverController::resetForTesting();
  StatusHUD::reset();
  HudLog::clear();
  internal::clearModals();
  internal::resetAnimations();
  NavigationBar::resetAppearance();
  AppearanceStore::reset();
  TextMeasurer::resetMetrics();
  Image::resetNamed();
  Pasteboard::general().clear();
  MenuController::shared().reset();
}

}  // namespace ui::testing
