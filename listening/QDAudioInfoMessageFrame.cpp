/*
 * Computes the rectangles and the height of a sentence row from its text and the screen width,
 * again on each setMessage and setBSpeaking.
 */
#include "listening/QDAudioInfoMessageFrame.h"

#include "kit/Additions/StringAdditions.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Screen.h"

void QDAudioInfoMessageFrame::setMessage(std::shared_ptr<QDAudioInfoMessage> message) {
  message_ = std::move(message);
  layout(false);
}

void QDAudioInfoMessageFrame::setBSpeaking(bool speaking) {
  bSpeaking_ = speaking;
  layout(speaking);
}

void QDAudioInfoMessageFrame::layout(bool current) {
  const double w = ui::Screen::main().bounds().width();
  const std::string text = message_ ? message_->strContent : std::string();
  // The height limit of 1e9 lets the text wrap over as many lines as it needs.
  const double a = ov::str::qdSizeWithFont(text, ui::Font::systemFontOfSize(kSentenceFontSize),
                                           {w - 50, 1e9}, ui::LineBreakMode::WordWrapping)
                       .height;
  if (current) {
    rectSentence_ = {25, 12.5, w - 50, a};
    rectWave_ = {25, a + 22.5, 35, 35};
    rectLabelState_ = {70, a + 27.5, 100, 25};
    // For a text 22 high the button spans 44.5 to 79.5, the state text shares its centre at 62,
    // and the row is 100 high instead of 65.
    cfHeight_ = a + 78;
  } else {
    rectSentence_ = {25, 15, w - 50, a};
    rectWave_ = {};
    rectLabelState_ = {};
    cfHeight_ = a + 43;
  }
  rectContent_ = {0, 0, w, cfHeight_};
}
