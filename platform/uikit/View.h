#pragma once
// A headless view: it keeps the properties and the tree, computes only what
// callers read back (frames are set by the callers' own arithmetic), and
// renders nothing. Views are owned by their superview through shared_ptr; the
// back link to the superview is weak (cleared when the superview goes away).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Responder.h"

namespace ui {

class Window;
class ViewController;
class GestureRecognizer;
class LayoutConstraint;

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

// Option bits of block animations.
enum AnimationOptions : uint64_t {
  kAnimationOptionNone = 0,
  kAnimationOptionAllowUserInteraction = 1 << 1,
  kAnimationOptionBeginFromCurrentState = 1 << 2,
  kAnimationOptionRepeat = 1 << 3,
  kAnimationOptionAutoreverse = 1 << 4,
  kAnimationOptionCurveEaseInOut = 0 << 16,
  kAnimationOptionCurveEaseIn = 1 << 16,
  kAnimationOptionCurveEaseOut = 2 << 16,
  kAnimationOptionCurveLinear = 3 << 16,
  kAnimationOptionTransitionFlipFromLeft = 1 << 20,
  kAnimationOptionTransitionCrossDissolve = 5 << 20,
};

// Autoresizing mask bits (kept for screens that set them; layout ignores them).
enum AutoresizingMask : uint64_t {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1,
  kAutoresizingFlexibleWidth = 2,
  kAutoresizingFlexibleRightMargin = 4,
  kAutoresizingFlexibleTopMargin = 8,
  kAutoresizingFlexibleHeight = 16,
  kAutoresizingFlexibleBottomMargin = 32,
};

class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // --- geometry (the transform does not change the frame) ---
  Rect frame() const { return frame_; }
  virtual void setFrame(const Rect& f);
  Rect bounds() const { return Rect(boundsOrigin_, frame_.size); }
  virtual void setBounds(const Rect& b);
  Point center() const { return {frame_.midX(), frame_.midY()}; }
  void setCenter(Point c);
  const AffineTransform& transform() const { return transform_; }
  virtual void setTransform(const AffineTransform& t) { transform_ = t; }

  // --- appearance ---
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool h) { hidden_ = h; }
  double alpha() const { return alpha_; }
  virtual void setAlpha(double a) { alpha_ = a; }
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(const std::optional<Color>& c) { backgroundColor_ = c; }
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(const std::optional<Color>& c) { tintColor_ = c; }
  bool clipsToBounds() const { return layer_->masksToBounds; }
  void setClipsToBounds(bool c) { layer_->masksToBounds = c; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) { contentMode_ = m; }
  uint64_t autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(uint64_t m) { autoresizingMask_ = m; }
  Layer& layer() { return *layer_; }
  const Layer& layer() const { return *layer_; }
  // Replaces the layer (a view backed by a shape layer, for example).
  void setLayer(std::shared_ptr<Layer> l) { layer_ = std::move(l); }

  // --- identity and interaction ---
  int64_t tag() const { return tag_; }
  void setTag(int64_t t) { tag_ = t; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  virtual void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
  // A view that is part of its owner's drawing (a button's title label):
  // dumps and searches describe the owner instead.
  bool isInternal() const { return internal_; }
  void setInternal(bool i) { internal_ = i; }
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(const std::string& s) { accessibilityIdentifier_ = s; }

  // --- tree ---
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const;
  View* superviewPtr() const { return superview_; }
  // The window this view is in (walking up), or null.
  Window* window() const;
  std::shared_ptr<Window> windowShared() const;
  void addSubview(const std::shared_ptr<View>& v);
  void insertSubviewAtIndex(const std::shared_ptr<View>& v, int64_t index);
  void insertSubviewBelowSubview(const std::shared_ptr<View>& v, const View* sibling);
  void insertSubviewAboveSubview(const std::shared_ptr<View>& v, const View* sibling);
  void bringSubviewToFront(const View* v);
  void sendSubviewToBack(const View* v);
  void exchangeSubviewAtIndex(int64_t a, int64_t b);
  void removeFromSuperview();
  // Removes every subview, last first.
  void removeAllSubviews();
  bool isDescendantOfView(const View* v) const;
  // Depth-first search of this view and its subviews for the tag.
  std::shared_ptr<View> viewWithTag(int64_t tag);
  // Index in the superview's subviews, -1 without a superview.
  int64_t indexInSuperview() const;

  // Hooks, called as the tree changes.
  virtual void willMoveToSuperview(View* /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* /*subview*/) {}
  virtual void willRemoveSubview(View* /*subview*/) {}

  // --- layout ---
  // Called by the layout pass (or layoutIfNeeded) for a view marked as
  // needing layout; may run many times, on every change of size.
  virtual void layoutSubviews();
  // Marks the view; the platform lays it out at the end of the main loop's
  // turn, before a touch is delivered and before the screen is read.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Runs layoutSubviews on this view when marked, then on its marked
  // subviews, top down, at once.
  void layoutIfNeeded();
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  // The view's natural size changed (an image view given another picture):
  // a view placed by layout constraints marks the views whose layout solves
  // them, so the next pass places it again. Those are its constrained
  // ancestors, the first ancestor that keeps its frame (it holds the
  // constrained tree) and the one above that, which places it and solves its
  // records (a cell solves its content view's). A view that keeps its frame
  // marks nothing: its size is its caller's arithmetic.
  void invalidateIntrinsicContentSize();
  void setNeedsDisplay() { ++displayRequests_; }
  int displayRequests() const { return displayRequests_; }

  // --- layout constraints (LayoutConstraint.h; LayoutSolver resolves them) ---
  // A view that translates its autoresizing mask keeps the frame it is
  // given; one that does not is placed by the constraints.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizing_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool t) { translatesAutoresizing_ = t; }
  // The records added to this view, in the order they were added.
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  // Adding a record already held does nothing; removing one not held does nothing.
  void addConstraint(const std::shared_ptr<LayoutConstraint>& c);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs);
  void removeConstraint(const LayoutConstraint* c);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& cs);

  // --- coordinates (transforms ignored) ---
  Point convertPointToView(Point p, const View* to) const;
  Point convertPointFromView(Point p, const View* from) const;
  Rect convertRectToView(const Rect& r, const View* to) const;
  Rect convertRectFromView(const Rect& r, const View* from) const;
  virtual bool pointInside(Point p) const { return bounds().contains(p); }
  // Deepest visible, interactive view under the point (in this view's coordinates).
  std::shared_ptr<View> hitTest(Point p);

  // --- responders ---
  Responder* nextResponder() const override;
  // Only a view inside a window becomes first responder. Asked outside one,
  // the view answers false and becomes first responder when it joins a
  // window, unless another responder became first responder (or this one was
  // asked to resign) in the meantime, as the phone's toolkit does.
  bool becomeFirstResponder() override;
  // Resigns the first responder when it is this view or inside it. Views
  // that hold more than a first responder (an input bar with its panels)
  // end those too.
  virtual bool endEditing(bool force);
  // The controller whose view this is (null for other views).
  ViewController* owningViewController() const { return viewController_; }

  // --- gestures ---
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
  void removeGestureRecognizer(const GestureRecognizer* g);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return gestures_;
  }

  // --- block animations (ViewAnimation.cpp) ---
  // Changes apply at once; the completion runs on the main queue once the
  // duration (plus delay) has passed on the clock, with finished = true, or
  // with false when interrupted (ui::testing::interruptAnimations). With
  // animations disabled the duration counts as 0.
  using Animations = std::function<void()>;
  using Completion = std::function<void(bool finished)>;
  static void animateWithDuration(double duration,
                                  const Animations& animations,
                                  Completion completion = nullptr);
  static void animateWithDuration(double duration,
                                  double delay,
                                  uint64_t options,
                                  const Animations& animations,
                                  Completion completion = nullptr);
  static void transitionWithView(const std::shared_ptr<View>& view,
                                 double duration,
                                 uint64_t options,
                                 const Animations& animations,
                                 Completion completion = nullptr);
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  static void performWithoutAnimation(const Animations& animations);

  // Extra text for ui::describe (texts, images, states). Subclasses append.
  virtual std::string describeDetails() const;

 protected:
  friend class ViewController;
  friend class Window;
  void setOwningViewController(ViewController* vc) { viewController_ = vc; }
  // For becomeFirstResponder overrides: true inside a window; else false,
  // the request kept for when the view joins one.
  bool inWindowOrDeferred();

 private:
  void attach(const std::shared_ptr<View>& v, int64_t index);
  void notifyWindowChange(Window* newWindow, bool did);
  // The first responder inside this view resigns (with its callbacks) as the
  // view leaves its window; one that refuses is dropped all the same.
  void resignFirstResponderLeavingWindow();
  Point toRoot(Point p) const;
  Point fromRoot(Point p) const;
  const View* root() const;
  // Flags the path up from this view so the pass finds its marked views.
  void notePendingLayout();

  Rect frame_;
  Point boundsOrigin_;
  AffineTransform transform_;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> backgroundColor_;
  std::optional<Color> tintColor_;
  bool opaque_ = true;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  uint64_t autoresizingMask_ = 0;
  std::shared_ptr<Layer> layer_ = std::make_shared<Layer>();
  int64_t tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool exclusiveTouch_ = false;
  bool internal_ = false;
  std::string accessibilityIdentifier_;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  ViewController* viewController_ = nullptr;
  std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
  bool translatesAutoresizing_ = true;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  bool needsLayout_ = true;
  // Some view below this one is marked (set on the path up from a marked view).
  bool subtreeNeedsLayout_ = false;
  int displayRequests_ = 0;
};

// The platform's layout pass: lays out every marked view of the visible
// windows and of the alerts and sheets over them, top down, repeating (a few
// rounds at most) while laying out marks more. Runs at the end of every turn
// of the main loop; the runner and ui::testing call it before they read the
// screen or deliver a touch. Does nothing when nothing is marked.
void layoutPass();

// Creates a view of type T with the constructor arguments (shorthand for make_shared).
template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace ui
