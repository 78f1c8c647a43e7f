#pragma once
// The platform's touch delivery, one finger at a time, in the phone
// toolkit's order. A finger lands on the view a hit test finds; the tap and
// long-press recognisers of that view and its ancestors see the touch first
// (the deepest first), and the view gets it as it comes (touchesBegan...).
// A tap recogniser recognises when the finger lifts (after its number of
// taps), a long press once the finger has been held its minimum duration on
// the clock; once one recognises, the others in the touch fail (unless a
// delegate lets them recognise together), and where it cancels touches in
// the view (cancelsTouchesInView) the view gets touchesCancelled and no end:
// a control ends tracking without its action, a table selects no row. A
// one-finger single tap on an enabled control (or a text view) stays the
// control's own: recognisers of its ancestors do not take it. A recogniser
// that delays touchesEnded (the default) and has not decided when the finger
// lifts (a tap waiting for another recogniser to fail, or for its next tap)
// holds the view's touchesEnded back: the view gets it once they have all
// failed, or touchesCancelled if one recognises. A finger coming down hides
// the edit menu (the menu takes no finger: its items run by
// MenuController::performMenuItem), and goes on to what it lands on. Pans and
// swipes do not recognise from touches (drags and edge swipes have their
// own helpers).

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/uikit/Geometry.h"

namespace ui {
class GestureRecognizer;
class View;
}

namespace ui::internal {

// The root a finger reaches `v` from: its window, else the top of its tree.
std::shared_ptr<View> touchRootOf(const View& v);
// The view a finger at `p` (in `root`'s coordinates) lands on, as
// View::hitTest finds it (hidden views, views under 0.01 alpha and views
// that take no user interaction are passed over, with what they hold): null where the keyboard (over the key window)
// takes the touch or nothing is there; an alert or sheet over `root` takes
// every touch (the newest one is returned).
std::shared_ptr<View> fingerTarget(const std::shared_ptr<View>& root, Point p);

struct TouchOutcome {
  bool recognized = false;     // a recogniser recognised (or waits to, on another's failure)
  bool viewCancelled = false;  // the view got touchesCancelled
};
// The finger goes down on `hit` at `p` (window coordinates); a finger
// already down is cancelled first.
void fingerDown(const std::shared_ptr<View>& hit, Point p);
void fingerMoved(Point p);
TouchOutcome fingerUp(Point p);
void fingerCancelled();
// The view the finger went down on, while it is down.
std::shared_ptr<View> fingerView();
// Whether the last touch (down or lifted) was recognised by a recogniser.
TouchOutcome lastTouchOutcome();
// What the table or collection a touch was lifted on answered for its row
// or item (tapRow, tapItem); ui::testing clears it before a touch.
std::optional<bool>& listTapAnswer();
// The touch of the finger down now (0 when none): a tap that waits for
// another recogniser to fail names the touch its decision is for.
uint64_t currentTouch();
// A tap that waited for another recogniser to fail has recognised or
// failed (null: a waiting one went away) for `touch`. The end of that touch,
// if it is still held back from the view (delaysTouchesEnded), is then
// cancelled or ended; a decision for an earlier touch settles nothing.
void tapDecided(const GestureRecognizer* g, bool recognized, uint64_t touch);
// A finger lands on a bar the platform handles itself (the tab bar, the
// back button): the edit menu hides, and a touch end still held is decided
// as a finger landing anywhere else decides it; the next tap starts a new
// count.
void fingerOnBar();
// Tests: forgets the finger (no touches delivered) and the tap count.
void resetTouches();

}  // namespace ui::internal
