/*
 * Keeps a tree of views in which each parent owns its subviews through shared pointers while the
 * way back up is a raw pointer, so both sides must be changed together. Layout marks travel up
 * from a changed view to its root, and layoutPass later walks down from the windows and modals,
 * following those marks. Coordinates are converted by going through the root, and hit testing
 * applies the same offsets downwards, front-most subview first. Attaching and removing run
 * callbacks in the middle of the change, which is why many steps hold an extra reference, copy a
 * list or check the parent again.
 */
#include "platform/uikit/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/uikit/Application.h"
#include "platform/uikit/Faults.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/internal/Modals.h"

namespace ui {

namespace {
// Some view was marked since the last pass (views may be made off the main
// thread, so the flag is atomic).
std::atomic<bool> layoutRequested{true};
}  // namespace

View::View() = default;

View::View(const Rect& frame) : frame_(frame) {}

// Subviews and recognisers may outlive this view when others still hold them, so their raw
// pointers back to it are cleared here. A subview that already has another parent keeps it.
View::~View() {
  for (auto& s : subviews_) {
    if (s->superview_ == this)
      s->superview_ = nullptr;
  }
  for (auto& g : gestures_)
    g->setView(nullptr);
}

// Only a new size asks for layout; moving the view leaves its subviews where they are relative to
// it.
void View::setFrame(const Rect& f) {
  const bool resized = f.size != frame_.size;
  frame_ = f;
  if (resized)
    setNeedsLayout();
}

// Resizes around the centre, which must be read before the size changes. A 100 by 100 view at (10,
// 10) has its centre at (60, 60); given a 50 by 50 bounds it ends up at (35, 35). A new bounds
// origin alone does not ask for layout.
void View::setBounds(const Rect& b) {
  Point c = center();
  boundsOrigin_ = b.origin;
  const bool resized = b.size != frame_.size;
  frame_.size = b.size;
  setCenter(c);
  if (resized)
    setNeedsLayout();
}

void View::setCenter(Point c) {
  frame_.origin = {c.x - frame_.size.width / 2, c.y - frame_.size.height / 2};
}

std::shared_ptr<View> View::superview() const {
  return superview_ ? superview_->shared_from_this() : nullptr;
}

Window* View::window() const {
  const View* v = this;
  while (v) {
    if (auto* w = dynamic_cast<const Window*>(v))
      return const_cast<Window*>(w);
    v = v->superview_;
  }
  return nullptr;
}

std::shared_ptr<Window> View::windowShared() const {
  Window* w = window();
  return w ? std::static_pointer_cast<Window>(w->shared_from_this()) : nullptr;
}

// Runs once before the move (did is false) and once after it, each view before its subviews. Only
// the first run passes newWindow on to the hook.
void View::notifyWindowChange(Window* newWindow, bool did) {
  if (did) {
    didMoveToWindow();
  } else {
    willMoveToWindow(newWindow);
  }
  // Walks a copy, since a hook may add or remove subviews and would otherwise invalidate the loop.
  auto subs = subviews_;
  for (auto& s : subs)
    s->notifyWindowChange(newWindow, did);
}

// A negative or too large index means in front of the others. The will-callbacks run while the
// view is still in its old place, the did-callbacks once list and back pointer agree again.
void View::attach(const std::shared_ptr<View>& v, int64_t index) {
  if (!v || v.get() == this)
    return;
  // A view cannot become a subview of one of its own descendants.
  if (isDescendantOfView(v.get()))
    return;
  auto keep = v;  // the old superview may hold the last reference
  Window* oldWindow = v->window();
  Window* newWindow = window();
  if (v->superview_ != this)
    v->willMoveToSuperview(this);
  // A move within one window, or between two trees without one, sends no window notifications.
  if (oldWindow != newWindow)
    v->notifyWindowChange(newWindow, false);
  if (oldWindow && oldWindow != newWindow)
    v->resignFirstResponderLeavingWindow();
  // Also taken when the view is already a subview here: it leaves the list and is put back below,
  // without willRemoveSubview.
  if (v->superview_) {
    View* old = v->superview_;
    if (old != this)
      old->willRemoveSubview(v.get());
    auto& s = old->subviews_;
    s.erase(std::remove(s.begin(), s.end(), v), s.end());
  }
  // The range is checked after the removal above, which may have shortened this very list. Moving
  // the first of three subviews to index 3 leaves two, so 3 is cut to 2 and the view goes last.
  if (index < 0 || index > static_cast<int64_t>(subviews_.size())) {
    index = static_cast<int64_t>(subviews_.size());
  }
  subviews_.insert(subviews_.begin() + index, v);
  v->superview_ = this;
  // The new subview (or something in it) may wait for layout, and the
  // superview lays out its new subview.
  if (v->needsLayout_ || v->subtreeNeedsLayout_)
    v->notePendingLayout();
  setNeedsLayout();
  v->didMoveToSuperview();
  if (oldWindow != newWindow)
    v->notifyWindowChange(newWindow, true);
  didAddSubview(v.get());
  // A view that asked to become first responder before it had a window.
  if (newWindow && oldWindow != newWindow) {
    auto* pending = dynamic_cast<View*>(pendingFirstResponder());
    if (pending && (pending == v.get() || pending->isDescendantOfView(v.get()))) {
      // Cleared before the call, because becomeFirstResponder may record a pending view again and
      // that new request must survive.
      setPendingFirstResponder(nullptr);
      pending->becomeFirstResponder();
    }
  }
}

void View::addSubview(const std::shared_ptr<View>& v) {
  attach(v, -1);
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& v, int64_t index) {
  // attach would read a negative index as "append", so it becomes the back of the list here.
  if (index < 0)
    index = 0;
  attach(v, index);
}

// A view that is already a subview here is only reordered: no callbacks and no layout request.
// From [A, B, C], putting C below A gives [C, A, B]. With an unknown sibling the view goes to the
// front.
void View::insertSubviewBelowSubview(const std::shared_ptr<View>& v, const View* sibling) {
  if (v && v->superview_ == this) {
    auto keep = v;
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), v), subviews_.end());
    v->superview_ = nullptr;
    for (size_t i = 0; i < subviews_.size(); ++i) {
      if (subviews_[i].get() == sibling) {
        subviews_.insert(subviews_.begin() + i, v);
        v->superview_ = this;
        return;
      }
    }
    subviews_.push_back(v);
    v->superview_ = this;
    return;
  }
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].get() == sibling)
      return attach(v, static_cast<int64_t>(i));
  }
  attach(v, -1);
}

// The sibling is looked up after the view has been taken out, so its index is already the shifted
// one. From [A, B, C], A above B leaves [B, C] and then gives [B, A, C].
void View::insertSubviewAboveSubview(const std::shared_ptr<View>& v, const View* sibling) {
  if (v && v->superview_ == this) {
    auto keep = v;
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), v), subviews_.end());
    for (size_t i = 0; i < subviews_.size(); ++i) {
      if (subviews_[i].get() == sibling) {
        subviews_.insert(subviews_.begin() + i + 1, v);
        return;
      }
    }
    subviews_.push_back(v);
    return;
  }
  for (size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].get() == sibling)
      return attach(v, static_cast<int64_t>(i + 1));
  }
  attach(v, -1);
}

namespace {

// Takes `v` out of `list` and hands it back; nullptr when it is not there.
std::shared_ptr<View> takeOut(std::vector<std::shared_ptr<View>>& list, const View* v) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == v; });
  if (it == list.end())
    return nullptr;
  // Copied before the erase, as the list may hold the last reference.
  auto keep = *it;
  list.erase(it);
  return keep;
}

}  // namespace

// The end of the list is the front, the end hitTest tries first.
void View::bringSubviewToFront(const View* v) {
  if (auto keep = takeOut(subviews_, v))
    subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* v) {
  if (auto keep = takeOut(subviews_, v))
    subviews_.insert(subviews_.begin(), keep);
}

// An index out of range leaves the order untouched.
void View::exchangeSubviewAtIndex(int64_t a, int64_t b) {
  int64_t n = static_cast<int64_t>(subviews_.size());
  if (a < 0 || b < 0 || a >= n || b >= n)
    return;
  std::swap(subviews_[a], subviews_[b]);
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent)
    return;
  // The parent's list may hold the last reference, and the callbacks after the erase still need
  // this view.
  auto keep = shared_from_this();
  Window* oldWindow = window();
  // A first responder leaving the screen stops being one, with its
  // end-of-editing callbacks (the keyboard goes down).
  if (oldWindow)
    resignFirstResponderLeavingWindow();
  if (superview_ != parent)
    return;  // a callback moved the view meanwhile
  parent->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  if (oldWindow)
    notifyWindowChange(nullptr, false);
  auto& s = parent->subviews_;
  s.erase(std::remove_if(s.begin(), s.end(), [&](const auto& p) { return p.get() == this; }),
          s.end());
  superview_ = nullptr;
  parent->setNeedsLayout();
  didMoveToSuperview();
  if (oldWindow)
    notifyWindowChange(nullptr, true);
}

void View::removeAllSubviews() {
  // Reads the list afresh each round, so callbacks that change it meanwhile do no harm to the
  // loop.
  while (!subviews_.empty())
    subviews_.back()->removeFromSuperview();
}

// Null and duplicates are ignored, so one removeConstraint is enough to take a constraint out.
void View::addConstraint(const std::shared_ptr<LayoutConstraint>& c) {
  if (!c || std::find(constraints_.begin(), constraints_.end(), c) != constraints_.end())
    return;
  constraints_.push_back(c);
  setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
  for (const auto& c : cs)
    addConstraint(c);
}

void View::removeConstraint(const LayoutConstraint* c) {
  const auto it = std::find_if(constraints_.begin(), constraints_.end(),
                               [c](const auto& p) { return p.get() == c; });
  if (it == constraints_.end())
    return;
  constraints_.erase(it);
  setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs) {
  for (const auto& c : cs)
    removeConstraint(c.get());
}

// A view counts as its own descendant. endEditing relies on this to cover the view itself.
bool View::isDescendantOfView(const View* v) const {
  for (const View* p = this; p; p = p->superview_) {
    if (p == v)
      return true;
  }
  return false;
}

std::shared_ptr<View> View::viewWithTag(int64_t tag) {
  if (tag_ == tag)
    return shared_from_this();
  for (auto& s : subviews_) {
    if (auto found = s->viewWithTag(tag))
      return found;
  }
  return nullptr;
}

int64_t View::indexInSuperview() const {
  if (!superview_)
    return -1;
  const auto& s = superview_->subviews_;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i].get() == this)
      return static_cast<int64_t>(i);
  }
  return -1;
}

// Places nothing itself; it only tells the controller before and after. The controller is tested
// twice because the first call may change it.
void View::layoutSubviews() {
  if (viewController_)
    viewController_->viewWillLayoutSubviews();
  if (viewController_)
    viewController_->viewDidLayoutSubviews();
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  notePendingLayout();
}

// Marks every ancestor so that layoutIfNeeded can find its way down to this view, then raises the
// flag that lets layoutPass do a round.
void View::notePendingLayout() {
  for (View* p = superview_; p; p = p->superview_)
    p->subtreeNeedsLayout_ = true;
  layoutRequested.store(true, std::memory_order_relaxed);
}

// Marks ancestors up to the first one that translates autoresizing, plus that one's superview. For
// a label in a stack in such a box on a page, the stack, box and page are marked, and nothing
// above them.
void View::invalidateIntrinsicContentSize() {
  if (translatesAutoresizing_)
    return;
  for (View* p = superview_; p; p = p->superview_) {
    p->setNeedsLayout();
    if (p->translatesAutoresizing_) {
      if (p->superview_)
        p->superview_->setNeedsLayout();
      return;
    }
  }
}

void View::layoutIfNeeded() {
  auto keep = shared_from_this();
  if (needsLayout_) {
    // Cleared before the call, so a mark set during layoutSubviews stays for the next round
    // instead of being wiped.
    needsLayout_ = false;
    layoutSubviews();
  }
  if (!subtreeNeedsLayout_)
    return;
  subtreeNeedsLayout_ = false;
  auto subs = subviews_;
  for (auto& s : subs) {
    // Still ours: a layout above may have moved it away.
    if (s->superview_ == this && (s->needsLayout_ || s->subtreeNeedsLayout_))
      s->layoutIfNeeded();
  }
}

void layoutPass() {
  static bool running = false;  // a layoutSubviews that pumps the loop
  if (running)
    return;
  running = true;
  // Laying out may mark more (a superview sizing its subviews marks them
  // within the same walk; a subview marking its superview needs a new round).
  constexpr int kMaxRounds = 8;
  // Collected anew for each round, since a layout may open or close windows and modals.
  auto roots = [] {
    std::vector<std::shared_ptr<View>> all;
    for (auto& w : Application::shared().windows())
      all.push_back(w);
    for (auto& m : internal::modals())
      all.push_back(m);
    return all;
  };
  int round = 0;
  // The flag is taken down before the walk, so marks made during it cause another round. The round
  // count is tested first: after the eighth round the flag is left alone for the check below.
  for (; round < kMaxRounds && layoutRequested.exchange(false); ++round) {
    for (auto& r : roots()) {
      // A root that has gained a superview is laid out by that superview's walk.
      if (!r->superviewPtr())
        r->layoutIfNeeded();
    }
  }
  running = false;
  if (round < kMaxRounds || !layoutRequested.load())
    return;
  // Still marked after the last round: a view that asks for layout again
  // whenever it is laid out (on the phone the app freezes). The rest waits
  // for the next turn; the views still marked are named.
  std::vector<std::string> marked;
  size_t more = 0;
  // Names the first three marked views and counts the rest: five give three names "and 2 more".
  std::function<void(const View&)> find = [&](const View& v) {
    if (v.needsLayout()) {
      if (marked.size() < 3)
        marked.push_back(v.className());
      else
        ++more;
    }
    for (auto& s : v.subviews())
      find(*s);
  };
  for (auto& r : roots()) {
    if (!r->superviewPtr())
      find(*r);
  }
  // Views outside these trees raise the same flag, so nothing may be marked here.
  if (marked.empty())
    return;
  std::string names;
  for (auto& n : marked)
    names += (names.empty() ? "" : ", ") + n;
  if (more > 0)
    names += " and " + std::to_string(more) + " more";
  reportFault("layout does not settle: " + names + " asked for layout again in each of " +
              std::to_string(kMaxRounds) +
              " rounds of one pass (a layoutSubviews that marks its own view?)");
}

// By default the present size fits, whatever is offered, so sizeToFit changes nothing until a
// subclass overrides this.
Size View::sizeThatFits(Size) const {
  return frame_.size;
}

void View::sizeToFit() {
  Size s = sizeThatFits(frame_.size);
  setFrame(Rect(frame_.origin, s));
}

const View* View::root() const {
  const View* v = this;
  while (v->superview_)
    v = v->superview_;
  return v;
}

// Each step takes off the view's bounds origin and adds its frame origin. With frame origin (10,
// 100) and bounds origin (0, 40) directly under the root, (5, 50) becomes (15, 110). The root's
// own frame and bounds origin are not applied.
Point View::toRoot(Point p) const {
  const View* v = this;
  while (v->superview_) {
    p = {p.x - v->boundsOrigin_.x + v->frame_.origin.x,
         p.y - v->boundsOrigin_.y + v->frame_.origin.y};
    v = v->superview_;
  }
  return p;
}

// The conversion is a pure shift, so subtracting where (0, 0) lands undoes it. In the example
// above that is (10, 60), and (15, 110) goes back to (5, 50).
Point View::fromRoot(Point p) const {
  Point o = toRoot({0, 0});
  return {p.x - o.x, p.y - o.y};
}

// A null target means the root's coordinates.
Point View::convertPointToView(Point p, const View* to) const {
  Point r = toRoot(p);
  if (!to)
    return r;
  return to->fromRoot(r);
}

Point View::convertPointFromView(Point p, const View* from) const {
  Point r = from ? from->toRoot(p) : p;
  return fromRoot(r);
}

// Only the origin is converted, as no step scales or rotates.
Rect View::convertRectToView(const Rect& r, const View* to) const {
  return Rect(convertPointToView(r.origin, to), r.size);
}

Rect View::convertRectFromView(const Rect& r, const View* from) const {
  return Rect(convertPointFromView(r.origin, from), r.size);
}

// The phone's hit test, the one every finger goes through: a hidden view, one
// under 0.01 alpha or one that takes no user interaction is passed over with
// everything inside it, as is a point outside its bounds; the front-most
// subview that holds the point wins.
std::shared_ptr<View> View::hitTest(Point p) {
  if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInside(p))
    return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto& s = *it;
    // One step of toRoot in reverse: from this view's coordinates into the subview's.
    Point sp{p.x - s->frame_.origin.x + s->boundsOrigin_.x,
             p.y - s->frame_.origin.y + s->boundsOrigin_.y};
    if (auto hit = s->hitTest(sp))
      return hit;
  }
  return shared_from_this();
}

void View::resignFirstResponderLeavingWindow() {
  auto* fr = dynamic_cast<View*>(currentFirstResponder());
  if (!fr || (fr != this && !fr->isDescendantOfView(this)))
    return;
  // Held because the end-of-editing callbacks may drop the view. One that refuses to resign is
  // still unset below, since it is leaving its window.
  auto keep = fr->shared_from_this();
  if (!fr->resignFirstResponder() && fr->isFirstResponder())
    setCurrentFirstResponder(nullptr);
}

// Without a window the view is noted as pending, and attach takes the request up once it gets one.
bool View::inWindowOrDeferred() {
  if (window())
    return true;
  setPendingFirstResponder(this);
  return false;
}

bool View::becomeFirstResponder() {
  if (isFirstResponder())
    return true;
  // The order matters: a view that cannot become first responder must not be left pending. A
  // deferred request also returns false.
  if (!canBecomeFirstResponder() || !inWindowOrDeferred())
    return false;
  return Responder::becomeFirstResponder();
}

Responder* View::nextResponder() const {
  if (viewController_)
    return viewController_;
  return superview_;
}

// True means nothing in this view is being edited any more, also when nothing was. A refusal to
// resign gives false unless force is set.
bool View::endEditing(bool force) {
  auto* fr = dynamic_cast<View*>(currentFirstResponder());
  if (!fr || !fr->isDescendantOfView(this))
    return true;
  if (fr->resignFirstResponder())
    return true;
  if (force) {
    setCurrentFirstResponder(nullptr);
    return true;
  }
  return false;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  if (!g)
    return;
  // The old view clears the recogniser's view pointer as it lets go, so setView must come after
  // this.
  if (g->view() && g->view() != this)
    g->view()->removeGestureRecognizer(g.get());
  if (std::find(gestures_.begin(), gestures_.end(), g) == gestures_.end())
    gestures_.push_back(g);
  g->setView(this);
}

// The view pointer is cleared before the erase, which may free the recogniser.
void View::removeGestureRecognizer(const GestureRecognizer* g) {
  auto it =
      std::find_if(gestures_.begin(), gestures_.end(), [&](const auto& p) { return p.get() == g; });
  if (it == gestures_.end())
    return;
  (*it)->setView(nullptr);
  gestures_.erase(it);
}

std::string View::describeDetails() const {
  return {};
}

Point Touch::locationInView(const View* v) const {
  if (!v)
    return windowLocation;
  // The null source marks the location as being in root coordinates already.
  return v->convertPointFromView(windowLocation, nullptr);
}

}  // namespace ui
