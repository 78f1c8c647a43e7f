#pragma once
// Helpers for tests and the runner: act as the user would (tap, type, select,
// go back, switch tabs, click alert buttons), find views, read the HUD
// history, and reset the process-wide UI state between tests.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/IndexPath.h"
#include "platform/uikit/View.h"
#include "platform/uikit/internal/Animations.h"

namespace ui {
class TextField;
class TextView;
class TableView;
class TableViewCell;
class CollectionView;
class ScrollView;
class NavigationController;
class TabBarController;
class BarButtonItem;
}  // namespace ui

namespace ui::testing {

// --- acting ---
// Touches go through the platform as a finger's do (internal/Touches.h): to
// the view a finger at the point lands on, the recognisers of it and its
// ancestors first. A touch no finger could make (on a view covered by
// another, under the keyboard or an alert, outside its superview's bounds)
// is reported as a fault (ui/Faults.h: the test support fails the test) and
// not made.
//
// A tap: a touch down and up at the view's middle. False, without a touch,
// for a view hidden, not interactive, of no size or a disabled control; else
// whether something took it: a control, a recogniser that recognised, or a
// responder on the touch's way up that handles touches (the way up as it was
// when the finger landed: the tap's own work may take the view away).
bool tap(const std::shared_ptr<View>& v);
// The same at a point of the view (window coordinates).
bool tapAt(const std::shared_ptr<View>& v, Point at);
// A view's middle in window coordinates.
Point middleInWindow(const View& v);
// The view a finger at `at` (window coordinates) lands on, on the screen that
// shows `on` (its window, or the top of its tree): null where the keyboard
// takes the touch or nothing is there; the newest alert or sheet over a
// window takes every touch.
std::shared_ptr<View> viewAt(const std::shared_ptr<View>& on, Point at);
// Whether a finger at `at` reaches `v` (lands on it or inside it).
bool reaches(const std::shared_ptr<View>& v, Point at);
// Taps the first visible button (under `root`) whose current title is `title`.
bool tapButton(const std::shared_ptr<View>& root, const std::string& title);
bool tapBarButton(const std::shared_ptr<BarButtonItem>& item);
// Starts editing (when not yet) and types character by character; false once
// a character is refused (the rest is not typed).
bool type(const std::shared_ptr<TextField>& field, const std::string& text);
bool type(const std::shared_ptr<TextView>& view, const std::string& text);
// Starts editing (when not yet) and pastes the whole text at the end as one
// change, as a paste on a phone does; false when it is refused.
bool paste(const std::shared_ptr<TextField>& field, const std::string& text);
bool paste(const std::shared_ptr<TextView>& view, const std::string& text);
bool pressReturn(const std::shared_ptr<TextField>& field);
// Scrolls the row into view when needed, then taps the middle of what shows
// of its cell; what the table answered (tapRow: whether a row ended up
// selected), false when the touch did not reach the table (a recogniser
// over it took the touch, or a control in the cell).
bool selectRow(const std::shared_ptr<TableView>& table, const IndexPath& ip);
// The row's cell, scrolling it into view first (null for a missing row).
std::shared_ptr<TableViewCell> cellForRow(const std::shared_ptr<TableView>& table,
                                          const IndexPath& ip);
bool selectItem(const std::shared_ptr<CollectionView>& collection, const IndexPath& ip);
// Drags a scroll view to the top (the end) of its content and on past it by a
// refresh control's height when one is attached there, so the drag pulls it
// (ScrollView::dragToTop).
bool dragToTop(ScrollView& sv);
bool dragToEnd(ScrollView& sv);
// The back button: asks the top screen navigationShouldPopOnBackButton, then pops.
bool tapBack(const std::shared_ptr<NavigationController>& nav);
// The edge swipe: pops when the gesture is enabled and its delegate agrees.
bool swipeBack(const std::shared_ptr<NavigationController>& nav);
bool tapTab(const std::shared_ptr<TabBarController>& tabs, int64_t index);
bool tapTabWithTag(const std::shared_ptr<TabBarController>& tabs, int64_t tag);
// Fires a recogniser at a point in window coordinates.
bool fireGesture(GestureRecognizer& g, GestureRecognizer::State s, Point windowPoint = {});
// Raw touches at a point given in the view's superview coordinates: Began
// puts the finger down where it reaches `v` (a fault where it cannot); the
// other phases move, lift or cancel the finger that went down on `v`.
enum class TouchPhase { Began, Moved, Ended, Cancelled };
void touch(const std::shared_ptr<View>& v, TouchPhase phase, Point inSuperview);
// The same at a point in window coordinates.
void touchAt(const std::shared_ptr<View>& v, TouchPhase phase, Point inWindow);

// --- alerts and sheets ---
std::vector<std::shared_ptr<View>> visibleAlerts();
// Clicks a button of the newest alert or sheet; false when none or no such button.
bool clickAlertButton(int64_t index);
bool clickAlertButtonTitled(const std::string& title);

// --- finding (visible views only, depth first) ---
// Views showing exactly `text` (labels, buttons, fields, text views, HUDs).
std::vector<std::shared_ptr<View>> findByText(const std::shared_ptr<View>& root,
                                              const std::string& text);
std::shared_ptr<View> firstByText(const std::shared_ptr<View>& root, const std::string& text);
std::vector<std::shared_ptr<View>> findByTag(const std::shared_ptr<View>& root, int64_t tag);
std::vector<std::shared_ptr<View>> findByClass(const std::shared_ptr<View>& root,
                                               const std::string& className);
template <class T>
std::vector<std::shared_ptr<T>> findAll(const std::shared_ptr<View>& root) {
  std::vector<std::shared_ptr<T>> out;
  if (!root || root->isHidden())
    return out;
  if (auto t = std::dynamic_pointer_cast<T>(root))
    out.push_back(t);
  for (auto& s : root->subviews()) {
    auto more = findAll<T>(s);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}
template <class T>
std::shared_ptr<T> first(const std::shared_ptr<View>& root) {
  auto all = findAll<T>(root);
  return all.empty() ? nullptr : all.front();
}

// --- screen ---
// The key window's tree followed by any visible alerts and sheets.
std::string describeScreen();

// --- HUDs and toasts ---
std::vector<HudEvent> hudHistory();
// Texts of text-only progress HUDs shown, in order.
std::vector<std::string> toastHistory();
void clearHudHistory();

// --- animations ---
std::vector<internal::AnimationRecord> animationHistory();
size_t pendingAnimations();
void interruptAnimations();

// Resets the finger, the application, screen, HUDs, alerts, animations, pasteboard, menu,
// bar appearance, class appearance values, text metrics, named images and the first responder.
void reset();

}  // namespace ui::testing
