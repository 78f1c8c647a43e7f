#pragma once
// The recording overlay shown in the middle of the chat while the record
// button is held: a microphone picture and a hint below it. The chat screen
// moves it through the touch states of the record button: held (the
// slide-up-to-cancel hint), dragged out (the release-to-cancel hint on red),
// dragged back in, and let go (idle again).

#include <memory>

#include "platform/uikit/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class QuilRecordView : public ui::View {
 public:
  enum class State { Idle, Recording, ReleaseToCancel };

  static constexpr const char* kMicrophoneImage = "record_microphone";
  static constexpr double kCornerRadius = 5;

  explicit QuilRecordView(const ui::Rect& frame);

  State state() const { return state_; }

  void recordButtonTouchDown();
  void recordButtonTouchUpInside();
  void recordButtonTouchUpOutside();
  void recordButtonDragInside();
  void recordButtonDragOutside();

  std::shared_ptr<ui::ImageView> recordAnimationView;
  std::shared_ptr<ui::Label> textLabel;

 private:
  void showHint(State state);

  State state_ = State::Idle;
};
