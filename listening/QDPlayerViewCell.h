#pragma once
// A sentence row: the sentence, and for the current sentence the play button
// with the playing animation over it and the state text beside it. Its look
// follows the row layout's two flags (not current; current and stopped or
// paused; current and playing or waiting for the next sentence).

#include <memory>
#include <string>

#include "platform/uikit/TableViewCell.h"

class ListenContentView;
class QDAudioInfoMessageFrame;

namespace ui {
class Button;
class ImageView;
class Label;
class View;
}  // namespace ui

class QDPlayerViewCell : public ui::TableViewCell {
 public:
  static constexpr const char* kStopIcon = "listening_stopicon.png";
  static constexpr const char* kStopIconPressed = "listening_stopicon_press.png";
  static constexpr const char* kPlayingText = "正在播放";

  QDPlayerViewCell(Style style, std::string reuseIdentifier);

  const std::shared_ptr<QDAudioInfoMessageFrame>& audioMessageFrame() const { return frame_; }
  // Sets every frame, image, alpha, text and colour the row's look needs.
  void setAudioMessageFrame(std::shared_ptr<QDAudioInfoMessageFrame> frame);
  // The row shows no highlight.
  void setHighlighted(bool, bool) override {}
  // The button drives the shared listening player on its current sentence.
  void actionTouchButton();

  std::shared_ptr<ListenContentView> viewContent;
  std::shared_ptr<ui::Label> labelSentence;
  std::shared_ptr<ui::Button> btnImageWave;
  std::shared_ptr<ui::ImageView> imageWave;
  std::shared_ptr<ui::Label> labelPlayerState;
  std::shared_ptr<ui::View> viewLine;

 private:
  std::shared_ptr<QDAudioInfoMessageFrame> frame_;
};
