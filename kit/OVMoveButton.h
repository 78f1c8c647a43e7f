#pragma once
// A button that can be dragged and snaps to the nearer side of its superview
// when let go. A touch that ends without moving is a tap, reported to the
// delegate's moveAction; the button sends no control events of its own.

#include <memory>

#include "platform/uikit/Button.h"

class OVMoveButton;

class OVMoveButtonDelegate {
 public:
  virtual ~OVMoveButtonDelegate() = default;
  virtual void moveAction(OVMoveButton& /*sender*/) {}
};

class OVMoveButton : public ui::Button {
 public:
  static constexpr double kSnapSeconds = 0.25;

  explicit OVMoveButton(const ui::Rect& frame);

  // Not owned.
  std::weak_ptr<OVMoveButtonDelegate> delegate;
  bool isMove() const { return isMove_; }

  void touchesBegan(const std::vector<ui::Touch>& touches) override;
  void touchesMoved(const std::vector<ui::Touch>& touches) override;
  void touchesEnded(const std::vector<ui::Touch>& touches) override;

 private:
  bool isMove_ = false;
};
