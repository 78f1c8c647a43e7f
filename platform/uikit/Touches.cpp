#include "platform/uikit/internal/Touches.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/internal/Modals.h"

namespace ui::internal {

namespace {

// How far a tap's finger may wander before the tap fails.
constexpr double kTapSlop = 10;
// A next tap this close to the last one, this soon after it, counts on.
constexpr double kMultiTapSlop = 40;
constexpr double kMultiTapInterval = GestureRecognizer::kRequiredFailureInterval;

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

bool isTap(const GestureRecognizer& g) {
  return dynamic_cast<const TapGestureRecognizer*>(&g) != nullptr;
}

// A one-finger single tap on an enabled control (or a text view) between the
// hit view and the recogniser's view is the control's own.
bool tapBelongsToControl(const View& hit, const GestureRecognizer& g) {
  const auto* tap = dynamic_cast<const TapGestureRecognizer*>(&g);
  if (!tap || tap->numberOfTapsRequired != 1 || tap->numberOfTouchesRequired != 1)
    return false;
  for (const View* v = &hit; v && v != g.view(); v = v->superviewPtr()) {
    if (const auto* c = dynamic_cast<const Control*>(v); c && c->isEnabled())
      return true;
    if (dynamic_cast<const TextView*>(v))
      return true;
  }
  return false;
}

bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
  if (auto d = a.delegate().lock();
      d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(a, b))
    return true;
  auto d = b.delegate().lock();
  return d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(b, a);
}

struct InTouch {
  std::shared_ptr<GestureRecognizer> g;
  bool failed = false;
  bool recognized = false;             // a long press began, a tap ended
  bool waiting = false;                // a tap that ends once another has failed
  dispatch::RunLoop::TimerId due = 0;  // a long press's minimum duration
};

struct Finger {
  uint64_t id = 0;
  std::shared_ptr<View> view;
  Point start;
  Point last;
  int tapCount = 1;
  std::vector<InTouch> recognizers;
  bool delayBegan = false;
  bool viewBegan = false;
  bool viewCancelled = false;
  TouchOutcome outcome;
};

// The main thread's finger (touches come from the main thread only).
std::optional<Finger>& finger() {
  static std::optional<Finger> f;
  return f;
}
uint64_t nextId = 1;

struct LastTap {
  bool valid = false;
  Point at;
  dispatch::Clock::TimePoint when;
  int count = 0;
};
LastTap lastTap;
TouchOutcome lastOutcome;

// The finger with this id, or null once it lifted (or another came down).
Finger* current(uint64_t id) {
  auto& f = finger();
  return f && f->id == id ? &*f : nullptr;
}

std::vector<Touch> touchesOf(const Finger& f) {
  return {Touch{f.last, f.tapCount, f.view.get()}};
}

void beginView(uint64_t id) {
  Finger* f = current(id);
  if (!f || f->viewBegan || f->viewCancelled)
    return;
  f->viewBegan = true;
  auto view = f->view;
  view->touchesBegan(touchesOf(*f));
}

void cancelView(uint64_t id) {
  Finger* f = current(id);
  if (!f || f->viewCancelled)
    return;
  f->viewCancelled = true;
  f->outcome.viewCancelled = true;
  if (!f->viewBegan)
    return;  // held back, the view never saw the touch
  auto view = f->view;
  view->touchesCancelled(touchesOf(*f));
}

// Moves the recogniser at `index` to `state` (Began for a long press, Ended
// for a tap) and runs its actions; the others of the touch fail unless they
// may recognise together with it, and the view's touch is cancelled where
// the recogniser asks for it.
void recognize(uint64_t id, size_t index, GestureRecognizer::State state) {
  Finger* f = current(id);
  if (!f)
    return;
  auto g = f->recognizers[index].g;
  const uint64_t before = g->recognitionCount();
  const bool ran = g->fire(state, f->last);
  if (!(f = current(id)))
    return;
  if (!ran) {
    f->recognizers[index].failed = true;
    return;
  }
  f->outcome.recognized = true;
  if (g->recognitionCount() == before) {
    f->recognizers[index].waiting = true;  // for another recogniser to fail first
    return;
  }
  f->recognizers[index].recognized = true;
  for (size_t i = 0; i < f->recognizers.size(); ++i) {
    auto& other = f->recognizers[i];
    if (i != index && !other.failed && !other.recognized && !simultaneous(*g, *other.g))
      other.failed = true;
  }
  if (g->cancelsTouchesInView)
    cancelView(id);
}

void longPressDue(uint64_t id, const std::weak_ptr<GestureRecognizer>& weak) {
  Finger* f = current(id);
  auto g = weak.lock();
  if (!f || !g)
    return;
  for (size_t i = 0; i < f->recognizers.size(); ++i) {
    auto& entry = f->recognizers[i];
    if (entry.g != g || entry.failed || entry.recognized)
      continue;
    if (!g->isEnabled() || !g->view()) {
      entry.failed = true;
      return;
    }
    recognize(id, i, GestureRecognizer::State::Began);
    return;
  }
}

// A recogniser that delays the view's touchesBegan and has not failed.
bool beganHeldBack(const Finger& f) {
  for (const auto& entry : f.recognizers)
    if (entry.g->delaysTouchesBegan && !entry.failed)
      return true;
  return false;
}

// The touch is over: the recognisers are ready for the next one.
void resetRecognizers(const Finger& f) {
  for (const auto& entry : f.recognizers) {
    if (entry.due)
      dispatch::RunLoop::main().cancel(entry.due);
    entry.g->reset();
  }
}

// A touch whose end a recogniser that delays touchesEnded still decides on
// when the finger lifts: a tap waiting for another recogniser to fail, or
// one waiting for its next tap. The view gets touchesEnded once they have
// all failed, touchesCancelled as soon as one recognises and cancels
// touches in the view. A view follows one touch at a time: when the next
// finger comes down first, the held end is decided then (cancelled while a
// recogniser that may still take it cancels touches in the view).
struct HeldEnd {
  uint64_t touch = 0;  // the finger's id
  std::shared_ptr<View> view;
  std::vector<Touch> touches;
  bool began = false;  // the view saw the touch begin
  struct Decider {
    std::weak_ptr<GestureRecognizer> g;
    bool nextTap = false;  // waits for its next tap (else for another to fail)
    bool cancels = true;   // cancelsTouchesInView
  };
  std::vector<Decider> deciding;
  dispatch::RunLoop::TimerId due = 0;  // the time left for a next tap
};
std::optional<HeldEnd>& heldEnd() {
  static std::optional<HeldEnd> h;
  return h;
}

// Delivers the held end to its view: cancelled, or began (if held back too)
// and ended.
void releaseHeld(bool cancel) {
  auto& h = heldEnd();
  if (!h)
    return;
  HeldEnd held = std::move(*h);
  h.reset();
  if (held.due)
    dispatch::RunLoop::main().cancel(held.due);
  if (cancel) {
    if (held.began)
      held.view->touchesCancelled(held.touches);
    return;
  }
  if (!held.began)
    held.view->touchesBegan(held.touches);
  held.view->touchesEnded(held.touches);
}

// A recogniser holding the end of `touch` has decided (null: one may have
// gone, which decides nothing any more). A late decision about an earlier
// touch (whose end was decided when the next finger came down) is not
// about the end held now.
void decided(const GestureRecognizer* g, bool recognized, uint64_t touch) {
  auto& h = heldEnd();
  if (!h || h->touch != touch)
    return;
  bool cancel = false;
  std::erase_if(h->deciding, [&](const HeldEnd::Decider& d) {
    const auto held = d.g.lock();
    if (held && held.get() != g)
      return false;
    cancel = cancel || (held && recognized && d.cancels);
    return true;
  });
  if (cancel || h->deciding.empty())
    releaseHeld(cancel);
}

// No next tap came in time: the recognisers waiting for one have failed.
void nextTapMissed() {
  auto& h = heldEnd();
  if (!h)
    return;
  h->due = 0;
  std::erase_if(h->deciding, [](const HeldEnd::Decider& d) { return d.nextTap; });
  if (h->deciding.empty())
    releaseHeld(false);
}

// A finger comes down while a touch's end is held: the recognisers waiting
// for a next tap stay in play only if this touch is that tap.
void decideHeldBeforeNextTouch(bool nextTap) {
  auto& h = heldEnd();
  if (!h)
    return;
  bool cancel = false;
  for (const auto& d : h->deciding)
    if ((nextTap || !d.nextTap) && d.cancels && d.g.lock())
      cancel = true;
  releaseHeld(cancel);
}

}  // namespace

std::shared_ptr<View> touchRootOf(const View& v) {
  const View* top = &v;
  while (top->superviewPtr())
    top = top->superviewPtr();
  return const_cast<View*>(top)->shared_from_this();
}

std::shared_ptr<View> fingerTarget(const std::shared_ptr<View>& root, Point p) {
  if (!root)
    return nullptr;
  const auto alerts = modals();
  if (!alerts.empty() && alerts.back() != root) {
    // The newest alert or sheet takes every touch.
    if (std::dynamic_pointer_cast<Window>(root) ||
        std::find(alerts.begin(), alerts.end(), root) != alerts.end())
      return alerts.back();
  }
  if (root == Application::shared().keyWindow()) {
    if (const auto keyboard = Keyboard::frame(); keyboard && keyboard->contains(p))
      return nullptr;
  }
  return root->hitTest(p);
}

void fingerDown(const std::shared_ptr<View>& hit, Point p) {
  if (!hit)
    return;
  MenuController::shared().touchLanded();
  if (finger())
    fingerCancelled();
  Finger f;
  f.id = nextId++;
  f.view = hit;
  f.start = f.last = p;
  const auto now = dispatch::Clock::now();
  if (lastTap.valid && now - lastTap.when <= dispatch::seconds(kMultiTapInterval) &&
      distance(p, lastTap.at) <= kMultiTapSlop)
    f.tapCount = lastTap.count + 1;
  decideHeldBeforeNextTouch(f.tapCount > 1);
  const Touch touch{p, f.tapCount, hit.get()};
  for (View* v = hit.get(); v; v = v->superviewPtr()) {
    for (const auto& g : v->gestureRecognizers()) {
      if (!g->isEnabled() || (!isTap(*g) && !dynamic_cast<LongPressGestureRecognizer*>(g.get())))
        continue;
      if (auto d = g->delegate().lock(); d && !d->gestureRecognizerShouldReceiveTouch(*g, touch))
        continue;
      g->reset();
      f.recognizers.push_back({g});
      f.delayBegan = f.delayBegan || g->delaysTouchesBegan;
    }
  }
  const uint64_t id = f.id;
  for (auto& entry : f.recognizers) {
    if (auto press = std::dynamic_pointer_cast<LongPressGestureRecognizer>(entry.g)) {
      std::weak_ptr<GestureRecognizer> weak = press;
      entry.due =
          dispatch::RunLoop::main().schedule(now + dispatch::seconds(press->minimumPressDuration),
                                             [id, weak] { longPressDue(id, weak); });
    }
  }
  finger() = std::move(f);
  if (!finger()->delayBegan)
    beginView(id);
}

void fingerMoved(Point p) {
  Finger* f = finger() ? &*finger() : nullptr;
  if (!f)
    return;
  const uint64_t id = f->id;
  f->last = p;
  const double moved = distance(f->start, p);
  std::vector<std::shared_ptr<GestureRecognizer>> changed;
  for (auto& entry : f->recognizers) {
    if (entry.failed)
      continue;
    if (entry.recognized) {
      changed.push_back(entry.g);
      continue;
    }
    if (auto press = std::dynamic_pointer_cast<LongPressGestureRecognizer>(entry.g))
      entry.failed = moved > press->allowableMovement;
    else
      entry.failed = moved > kTapSlop;
  }
  for (const auto& g : changed) {
    g->fire(GestureRecognizer::State::Changed, p);
    if (!(f = current(id)))
      return;
  }
  if (!f->viewBegan && !beganHeldBack(*f))
    beginView(id);
  if ((f = current(id)) && f->viewBegan && !f->viewCancelled) {
    auto view = f->view;
    view->touchesMoved(touchesOf(*f));
  }
}

TouchOutcome fingerUp(Point p) {
  Finger* f = finger() ? &*finger() : nullptr;
  if (!f)
    return {};
  const uint64_t id = f->id;
  f->last = p;
  const bool still = distance(f->start, p) <= kTapSlop;
  for (size_t i = 0; (f = current(id)) && i < f->recognizers.size(); ++i) {
    auto& entry = f->recognizers[i];
    if (entry.failed)
      continue;
    auto g = entry.g;
    if (!isTap(*g)) {
      // A long press ends with the finger; one that has not begun fails.
      if (entry.recognized)
        g->fire(GestureRecognizer::State::Ended, p);
      else
        entry.failed = true;
      continue;
    }
    const auto& tap = static_cast<const TapGestureRecognizer&>(*g);
    const int taps = std::max(1, tap.numberOfTapsRequired);
    if (!still || !g->view() || tapBelongsToControl(*f->view, *g)) {
      entry.failed = true;
      continue;
    }
    if (f->tapCount % taps != 0)
      continue;  // waits for its next tap
    recognize(id, i, GestureRecognizer::State::Ended);
  }
  if (!(f = current(id)))
    return lastOutcome;
  // Recognisers that delay touchesEnded and have not decided yet: a tap
  // waiting for another to fail, or for its next tap.
  std::vector<HeldEnd::Decider> deciding;
  bool nextTap = false;
  for (const auto& entry : f->recognizers) {
    if (entry.failed || entry.recognized || !entry.g->delaysTouchesEnded || !isTap(*entry.g))
      continue;
    const bool waitsForTap = !entry.waiting;
    deciding.push_back({entry.g, waitsForTap, entry.g->cancelsTouchesInView});
    nextTap = nextTap || waitsForTap;
  }
  if (!f->viewCancelled && !deciding.empty()) {
    if (!f->viewBegan && !beganHeldBack(*f))
      beginView(id);
    if ((f = current(id)) && !f->viewCancelled) {
      HeldEnd held{id, f->view, touchesOf(*f), f->viewBegan, std::move(deciding)};
      if (nextTap)
        held.due = dispatch::RunLoop::main().schedule(
            dispatch::Clock::now() + dispatch::seconds(kMultiTapInterval) +
                std::chrono::microseconds(1),
            [] { nextTapMissed(); });
      heldEnd() = std::move(held);
    }
  } else if (!f->viewCancelled) {
    beginView(id);
    if ((f = current(id)) && !f->viewCancelled) {
      auto view = f->view;
      view->touchesEnded(touchesOf(*f));
    }
  }
  if (!(f = current(id)))
    return lastOutcome;
  lastTap = {still, p, dispatch::Clock::now(), still ? f->tapCount : 0};
  resetRecognizers(*f);
  lastOutcome = f->outcome;
  finger().reset();
  return lastOutcome;
}

void fingerCancelled() {
  Finger* f = finger() ? &*finger() : nullptr;
  if (!f)
    return;
  const uint64_t id = f->id;
  std::vector<std::shared_ptr<GestureRecognizer>> recognized;
  for (const auto& entry : f->recognizers)
    if (entry.recognized && !isTap(*entry.g))
      recognized.push_back(entry.g);
  for (const auto& g : recognized) {
    g->fire(GestureRecognizer::State::Cancelled, f->last);
    if (!(f = current(id)))
      return;
  }
  if (f->viewBegan && !f->viewCancelled) {
    f->viewCancelled = true;
    auto view = f->view;
    view->touchesCancelled(touchesOf(*f));
  }
  if (!(f = current(id)))
    return;
  lastTap = {};
  resetRecognizers(*f);
  lastOutcome = f->outcome;
  finger().reset();
}

std::optional<bool>& listTapAnswer() {
  static std::optional<bool> answer;
  return answer;
}

std::shared_ptr<View> fingerView() {
  return finger() ? finger()->view : nullptr;
}

TouchOutcome lastTouchOutcome() {
  return finger() ? finger()->outcome : lastOutcome;
}

uint64_t currentTouch() {
  return finger() ? finger()->id : 0;
}

void tapDecided(const GestureRecognizer* g, bool recognized, uint64_t touch) {
  decided(g, recognized, touch);
}

void fingerOnBar() {
  MenuController::shared().touchLanded();
  decideHeldBeforeNextTouch(false);
  lastTap = {};
}

void resetTouches() {
  if (auto& h = heldEnd()) {
    if (h->due)
      dispatch::RunLoop::main().cancel(h->due);
    h.reset();
  }
  if (finger())
    for (const auto& entry : finger()->recognizers)
      if (entry.due)
        dispatch::RunLoop::main().cancel(entry.due);
  finger().reset();
  lastTap = {};
  lastOutcome = {};
  listTapAnswer().reset();
}

}  // namespace ui::internal
