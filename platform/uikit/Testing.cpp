/*
 * Acts on the UI as a finger or keyboard would, finds views by text, tag or class, and reads back
 * what was shown. A tap runs a layout pass, works out a window point, asks reachedAt where a
 * finger there would land, then puts the finger down and lifts it on the view found; a point that
 * lands elsewhere goes to reportFault and no touch is made. Plain bar items, tabs, the back
 * button, gestures and alert buttons skip the hit test and call their objects directly. The
 * finger, alerts, HUD log and first responder outlive each call, so reset belongs between
 * independent runs.
 */
#include "platform/uikit/Testing.h"

#include <algorithm>

#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/AppearanceStore.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Describe.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Faults.h"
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
#include "platform/uikit/internal/Touches.h"

namespace ui::testing {

namespace {
// On screen for a finger: neither it nor an ancestor hidden or under 0.01
// alpha (the hit test's rule).
bool onScreen(const View& v) {
  // Alpha is tested level by level, not multiplied: a view at 0.05 inside a parent at 0.05 passes.
  // Exactly 0.01 passes here too, while walk skips it.
  for (const View* p = &v; p; p = p->superviewPtr()) {
    if (p->isHidden() || p->alpha() < 0.01)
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

// Bounds are in the view's own coordinates, which convertPointToView starts from; a null target
// asks for window coordinates.
Point middleInWindow(const View& v) {
  return v.convertPointToView({v.bounds().midX(), v.bounds().midY()}, nullptr);
}

namespace {

std::string number(double n) {
  return TextMeasurer::formatNumber(n);
}

// A view as a failure names it: its class, place in the window and details.
std::string brief(const View& v) {
  const Rect r = v.convertRectToView(v.bounds(), nullptr);
  std::string details = v.describeDetails();
  constexpr size_t kShown = 80;
  if (details.size() > kShown) {
    size_t cut = kShown;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character fills bytes
    // 79 to 81, byte 80 is a continuation, so the cut moves back to 79 and the whole character is
    // dropped. The limit counts bytes, and details[cut] is in range because the size is over 80.
    while (cut > 0 && (static_cast<unsigned char>(details[cut]) & 0xC0) == 0x80)
      --cut;  // not inside a character
    details = details.substr(0, cut) + "…";
  }
  return v.className() + " (" + number(r.x()) + "," + number(r.y()) + "," + number(r.width()) +
         "," + number(r.height()) + ")" + details;
}

// The view a finger at `p` (window coordinates) lands on when it reaches
// `v` (v or a view inside it), else null with `landed` set to where it
// lands instead.
std::shared_ptr<View> reachedAt(const View& v, Point p, std::shared_ptr<View>* landed) {
  // The landing view is written on success too. It is null when the point hits no view, which is
  // how unreachable knows to ask about the keyboard.
  auto hit = internal::fingerTarget(internal::touchRootOf(v), p);
  *landed = hit;
  return hit && (hit.get() == &v || hit->isDescendantOfView(&v)) ? hit : nullptr;
}

// Reports a touch that no finger could make.
void unreachable(const std::string& what,
                 const View& v,
                 Point p,
                 const std::shared_ptr<View>& landed) {
  std::string instead;
  if (landed)
    instead = "lands on " + brief(*landed);
  else if (const auto keyboard = Keyboard::frame(); keyboard && keyboard->contains(p))
    instead = "lands on the keyboard";
  else
    instead = "lands on nothing (outside the view's superviews or the screen)";
  reportFault(
      what + ": a finger at (" + number(p.x) + "," + number(p.y) + ") does not reach " + brief(v) +
      ": it " + instead +
      "; act as a user would (put the keyboard away, scroll to the view, close what covers it)");
}

// A finger down and up at `p` on `hit`.
internal::TouchOutcome tapOn(const std::shared_ptr<View>& hit, Point p) {
  // Down and up share one point with no move between them, and the outcome is known only at the
  // lift.
  internal::fingerDown(hit, p);
  return internal::fingerUp(p);
}

}  // namespace

std::shared_ptr<View> viewAt(const std::shared_ptr<View>& on, Point at) {
  layoutPass();
  return on ? internal::fingerTarget(internal::touchRootOf(*on), at) : nullptr;
}

bool reaches(const std::shared_ptr<View>& v, Point at) {
  layoutPass();
  std::shared_ptr<View> landed;
  // Asks the same question as tapAt but drops the landing view and reports no fault, so it can be
  // used to probe a view that may be covered.
  return v && reachedAt(*v, at, &landed) != nullptr;
}

bool tap(const std::shared_ptr<View>& v) {
  layoutPass();  // as the platform does before a touch or a read of the screen
  if (!v)
    return false;
  // The layout pass above must come before this line: the point is computed from the frames here,
  // before tapAt runs its own pass.
  return tapAt(v, middleInWindow(*v));
}

bool tapAt(const std::shared_ptr<View>& v, Point at) {
  layoutPass();
  // These cases return false quietly; only a view that passes them and still cannot be reached is
  // reported as a fault.
  if (!v || !onScreen(*v) || !interactive(*v) || v->bounds().isEmpty())
    return false;
  // Only the view passed in is tested for being a disabled control, not the views around or inside
  // it.
  auto control = std::dynamic_pointer_cast<Control>(v);
  if (control && !control->isEnabled())
    return false;
  std::shared_ptr<View> landed;
  auto hit = reachedAt(*v, at, &landed);
  if (!hit) {
    unreachable("tap", *v, at, landed);
    return false;
  }
  // Whether something on the touch's way up the responder chain handles
  // touches, read as the finger lands: what the tap does may take the view
  // out of its window (a list reloaded, a screen popped) and end the chain.
  bool handled = false;
  for (Responder* r = hit.get(); r && !handled; r = r->nextResponder())
    handled = r->handlesTouches();
  const auto outcome = tapOn(hit, at);
  // When the view passed in is a control, making the touch is enough for true. For any other view
  // a recogniser or a responder must have taken it.
  return control || outcome.recognized || handled;
}

bool tapButton(const std::shared_ptr<View>& root, const std::string& title) {
  // The first button on screen with this title decides: if its tap returns false, later buttons
  // with the same title are not tried. A button without a title matches an empty string.
  for (auto& b : findAll<Button>(root)) {
    if (b->currentTitle().value_or("") == title && onScreen(*b))
      return tap(b);
  }
  return false;
}

bool tapBarButton(const std::shared_ptr<BarButtonItem>& item) {
  if (!item)
    return false;
  // A custom view takes the full touch path with its checks; a plain item is triggered directly,
  // with no hit test.
  if (item->customView)
    return tap(item->customView);
  return item->trigger();
}

bool type(const std::shared_ptr<TextField>& field, const std::string& text) {
  if (!field || !field->isEnabled())
    return false;
  // Editing is started only when the field does not have it yet, and a refusal ends here before
  // any text goes in.
  if (!field->isFirstResponder() && !field->becomeFirstResponder())
    return false;
  // Each code point is inserted by its own call, so the field judges every keystroke: "hé" makes
  // two calls, the second with two bytes. If the third is refused, the first two stay. Empty text
  // only starts editing and returns true.
  for (char32_t c : TextMeasurer::decode(text)) {
    if (!field->insertText(TextMeasurer::encode(std::u32string(1, c))))
      return false;
  }
  return true;
}

// Works as for a field, but without an enabled test.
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
  // One call carries the whole text, so it is judged once. If a field refuses anything past five
  // characters, typing seven leaves five, while pasting seven is refused as a whole.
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
  // Unlike type, this does not start editing first; the field's own answer is returned.
  return field && field->pressReturn();
}

std::shared_ptr<TableViewCell> cellForRow(const std::shared_ptr<TableView>& table,
                                          const IndexPath& ip) {
  if (!table)
    return nullptr;
  // A row that already has a cell is returned without moving the table.
  if (auto c = table->cellForRowAtIndexPath(ip))
    return c;
  // The section is tested first, so the row count is asked only for a section within the count.
  if (ip.section >= table->numberOfSections() || ip.row >= table->numberOfRowsInSection(ip.section))
    return nullptr;
  table->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
  return table->cellForRowAtIndexPath(ip);
}

namespace {
// A tap at the middle of what shows of a list's cell; the list's answer.
bool tapListCell(const std::shared_ptr<View>& list,
                 const std::shared_ptr<View>& cell,
                 const char* what) {
  // The caller may just have scrolled, so layout runs again before the rectangles are read.
  layoutPass();
  const Rect shown = list->convertRectToView(list->bounds(), nullptr);
  const Rect r = cell->convertRectToView(cell->bounds(), nullptr);
  // The tap aims at the overlap of cell and list. With the list showing y 64 to 568 and a cell at
  // 550 to 610, the cell's middle, 580, is outside; the overlap 550 to 568 gives 559.
  const double x0 = std::max(r.minX(), shown.minX()), x1 = std::min(r.maxX(), shown.maxX());
  const double y0 = std::max(r.minY(), shown.minY()), y1 = std::min(r.maxY(), shown.maxY());
  const Point at{(x0 + x1) / 2, (y0 + y1) / 2};
  std::shared_ptr<View> landed;
  auto hit = x1 > x0 && y1 > y0 ? reachedAt(*cell, at, &landed) : nullptr;
  if (!hit) {
    unreachable(what, *cell, at, landed);
    return false;
  }
  // Cleared first so that an earlier tap's answer cannot be taken for this one. If it is still
  // empty afterwards, the list gave no answer and the result is false.
  internal::listTapAnswer().reset();
  tapOn(hit, at);
  return internal::listTapAnswer().value_or(false);
}
}  // namespace

bool selectRow(const std::shared_ptr<TableView>& table, const IndexPath& ip) {
  layoutPass();
  // The table is checked before cellForRow, so a hidden or disabled one is not scrolled.
  if (!table || !onScreen(*table) || !interactive(*table))
    return false;
  auto cell = cellForRow(table, ip);
  return cell && tapListCell(table, cell, "selectRow");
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
  if (!collection || !onScreen(*collection) || !interactive(*collection))
    return false;
  // Scrolls only when the item has no cell yet, then asks again; a second null ends in false.
  if (!collection->cellForItemAtIndexPath(ip))
    collection->scrollToItemAtIndexPath(ip, false);
  auto cell = collection->cellForItemAtIndexPath(ip);
  return cell && tapListCell(collection, cell, "selectItem");
}

bool tapBack(const std::shared_ptr<NavigationController>& nav) {
  return nav && nav->backButtonTapped();
}

bool swipeBack(const std::shared_ptr<NavigationController>& nav) {
  if (!nav || nav->viewControllers().size() <= 1)
    return false;
  auto g = nav->interactivePopGestureRecognizer();
  nav->view();
  // A gesture that fires need not pop, so success also needs a shorter stack afterwards, such as
  // three screens becoming two.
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
  // A negative index means that no item has the tag, and stops before the tab is tapped.
  return i >= 0 && tabs->tapTab(i);
}

bool fireGesture(GestureRecognizer& g, GestureRecognizer::State s, Point windowPoint) {
  layoutPass();
  // Goes straight to the recogniser in the given state, so it does not matter what covers its
  // view.
  return g.fire(s, windowPoint);
}

void touch(const std::shared_ptr<View>& v, TouchPhase phase, Point inSuperview) {
  if (!v)
    return;
  // A view without a superview has its point taken as window coordinates.
  View* sup = v->superviewPtr();
  touchAt(v, phase, sup ? sup->convertPointToView(inSuperview, nullptr) : inSuperview);
}

namespace {
// The view the test's finger went down for (touchAt's Began).
std::weak_ptr<View>& touchedFor() {
  // Weak, so remembering the finger does not keep the view alive. Once the view is gone this locks
  // to null, which matches no view touchAt lets through.
  static std::weak_ptr<View> v;
  return v;
}
const char* phaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      return "Began";
    case TouchPhase::Moved:
      return "Moved";
    case TouchPhase::Ended:
      return "Ended";
    case TouchPhase::Cancelled:
      return "Cancelled";
  }
  return "?";
}
}  // namespace

void touchAt(const std::shared_ptr<View>& v, TouchPhase phase, Point w) {
  layoutPass();
  if (!v)
    return;
  if (phase == TouchPhase::Began) {
    std::shared_ptr<View> landed;
    auto hit = reachedAt(*v, w, &landed);
    if (!hit) {
      unreachable("touchAt", *v, w, landed);
      return;
    }
    // Remembers the view the caller named, not the one hit: after Began on a cell that lands on
    // its label, Moved must still name the cell.
    touchedFor() = v;
    internal::fingerDown(hit, w);
    return;
  }
  // Both tests are needed: touchedFor is not cleared when the finger lifts, so alone it would let
  // a Moved through after Ended.
  if (!internal::fingerView() || touchedFor().lock() != v) {
    reportFault(std::string("touchAt: ") + phaseName(phase) + " for " + brief(*v) +
                ", but no finger went down on it (touchAt Began first)");
    return;
  }
  // These phases repeat no hit test, so a drag may leave the view it began on.
  switch (phase) {
    case TouchPhase::Moved:
      internal::fingerMoved(w);
      break;
    case TouchPhase::Ended:
      internal::fingerUp(w);
      break;
    case TouchPhase::Cancelled:
      internal::fingerCancelled();
      break;
    case TouchPhase::Began:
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
  // The newest modal is last, and only it can be clicked. Valid indexes run from 0 to one less
  // than the button count; a modal of another type gives false.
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
  // With equal titles the first wins. The position in the list is used as the button index, so
  // both must keep the same order.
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
  // A field yields its placeholder as well as its text, so a search can match the placeholder even
  // while the field holds text.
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
  // Skipping a view skips everything inside it. Ancestors above the starting view are not looked
  // at.
  if (!v || v->isHidden() || v->alpha() <= 0.01 || v->isInternal())
    return;
  f(v);
  // The view is visited before its children, so results list parents first; the list is read after
  // the callback has run.
  auto subs = v->subviews();
  for (auto& s : subs)
    walk(s, f);
}

std::vector<std::shared_ptr<View>> findByText(const std::shared_ptr<View>& root,
                                              const std::string& text) {
  std::vector<std::shared_ptr<View>> out;
  walk(root, [&](const std::shared_ptr<View>& v) {
    for (auto& t : textsOf(*v)) {
      // Empty strings are passed over, so searching for "" finds nothing. The break lists a view
      // once even when its text and placeholder are equal.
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
    // Compares the reported name as an exact string, whereas findAll matches by type and so
    // includes derived classes.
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
  // Alerts and sheets follow the window, newest last, and are described even when there is no key
  // window.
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
    // Only show events count, so hiding adds nothing; the same text shown twice is listed twice.
    if (e.hud == "progress" && e.action == "show" && e.mode == "text")
      out.push_back(e.text);
  }
  return out;
}

void clearHudHistory() {
  HudLog::clear();
}

std::vector<internal::AnimationRecord> animationHistory() {
  // The internal:: qualifier is required: without it this function would call itself.
  return internal::animationHistory();
}
size_t pendingAnimations() {
  return internal::pendingAnimations();
}
void interruptAnimations() {
  internal::interruptAnimations();
}

void reset() {
  internal::resetTouches();
  // Must go together with the finger state, or a later touchAt could be compared with a view from
  // the previous run.
  touchedFor().reset();
  // Resigning comes before the resets below, so whatever it sets off in the HUD log, modals or
  // animations is cleared with the rest. Process-wide state added later needs its own line here,
  // or it carries over into the next run.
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
