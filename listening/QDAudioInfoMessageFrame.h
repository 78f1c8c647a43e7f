#pragma once
// The layout of one sentence row, also the entry type of the listening
// player's list. A row is laid out as "not current" (the sentence only) or
// as "current" (the sentence with the play button and the state text under
// it, 35 points taller).

#include <memory>

#include "listening/QDAudioInfoMessage.h"
#include "platform/uikit/Geometry.h"

class QDAudioInfoMessageFrame {
 public:
  static constexpr double kSentenceFontSize = 18;

  const std::shared_ptr<QDAudioInfoMessage>& message() const { return message_; }
  // Stores the sentence and lays the row out as not current.
  void setMessage(std::shared_ptr<QDAudioInfoMessage> message);
  bool bSpeaking() const { return bSpeaking_; }
  // Lays the row out again as current or not.
  void setBSpeaking(bool speaking);
  bool bPlaying() const { return bPlaying_; }
  // Changes the row's look only, never its layout.
  void setBPlaying(bool playing) { bPlaying_ = playing; }

  const ui::Rect& rectContent() const { return rectContent_; }
  const ui::Rect& rectSentence() const { return rectSentence_; }
  const ui::Rect& rectWave() const { return rectWave_; }
  const ui::Rect& rectLabelState() const { return rectLabelState_; }
  double cfHeight() const { return cfHeight_; }

 private:
  void layout(bool current);

  std::shared_ptr<QDAudioInfoMessage> message_;
  bool bSpeaking_ = false;
  bool bPlaying_ = false;
  ui::Rect rectContent_;
  ui::Rect rectSentence_;
  ui::Rect rectWave_;
  ui::Rect rectLabelState_;
  double cfHeight_ = 0;
};
