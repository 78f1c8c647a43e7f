/*
 * Shows one sentence row and turns taps on its button into calls on the shared listening player.
 * setAudioMessageFrame copies the rectangles, the text and the look from a QDAudioInfoMessageFrame
 * into the views. actionTouchButton only drives the player and leaves the views alone, so a new
 * state shows here once setAudioMessageFrame runs again with updated flags. A row object can show
 * several sentences in turn, so each look has to undo what another one set.
 */
#include "listening/QDPlayerViewCell.h"

#include "listening/ListenContentView.h"
#include "listening/QDAudioInfoMessageFrame.h"
#include "listening/QDListeningPlayerManager.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

const ui::Color kCurrentBackground = ui::Color::rgb255(230, 231, 236);
const ui::Color kOtherBackground = ui::Color::rgb255(243, 243, 247);

}  // namespace

QDPlayerViewCell::QDPlayerViewCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  viewContent = std::make_shared<ListenContentView>();
  viewContent->setBackgroundColor(ui::Color::whiteColor());
  contentView()->addSubview(viewContent);

  labelSentence = std::make_shared<ui::Label>();
  labelSentence->setFont(ui::Font::systemFontOfSize(QDAudioInfoMessageFrame::kSentenceFontSize));
  labelSentence->setTextColor(ui::Color::blackColor());
  labelSentence->setNumberOfLines(0);
  viewContent->addSubview(labelSentence);

  btnImageWave = std::make_shared<ui::Button>();
  btnImageWave->setBackgroundColor(ui::Color::clearColor());
  btnImageWave->setImage(ui::Image::named(kStopIcon), ui::kControlStateNormal);
  btnImageWave->setImage(ui::Image::named(kStopIconPressed), ui::kControlStateHighlighted);
  // The handler captures the cell by bare pointer: a shared_ptr here would make the cell and the
  // button it owns keep each other alive.
  btnImageWave->addTarget(
      this, [this](ui::Control&) { actionTouchButton(); }, ui::kControlEventTouchUpInside);
  viewContent->addSubview(btnImageWave);

  // Added after the button and later given the same rectangle, so the animation is drawn over it.
  imageWave = std::make_shared<ui::ImageView>();
  imageWave->setAnimationImages(
      {ui::Image::named("wave1.png"), ui::Image::named("wave2.png"), ui::Image::named("wave3.png")});
  imageWave->setAnimationDuration(1.0);
  imageWave->startAnimating();
  viewContent->addSubview(imageWave);

  labelPlayerState = std::make_shared<ui::Label>();
  labelPlayerState->setFont(ui::Font::systemFontOfSize(12));
  labelPlayerState->setTextColor(ui::Color::rgb255(3, 88, 116));
  viewContent->addSubview(labelPlayerState);

  viewLine = std::make_shared<ui::View>();
  viewLine->setBackgroundColor(ui::Color::rgb255(230, 231, 236));
  viewContent->addSubview(viewLine);
}

void QDPlayerViewCell::setAudioMessageFrame(std::shared_ptr<QDAudioInfoMessageFrame> frame) {
  frame_ = std::move(frame);
  // A null frame is stored, but the views go on showing the previous row.
  if (!frame_) return;
  const auto& f = *frame_;
  labelSentence->setFrame(f.rectSentence());
  labelSentence->setText(f.message() ? f.message()->strContent : std::string());
  viewContent->setFrame(f.rectContent());
  btnImageWave->setFrame(f.rectWave());
  imageWave->setFrame(f.rectWave());
  labelPlayerState->setFrame(f.rectLabelState());

  if (f.bSpeaking() && f.bPlaying()) {
    imageWave->setAlpha(1);
    // Needed again because the paused look stops the animation.
    imageWave->startAnimating();
    // The button stays over the animation and still takes taps; pressing it
    // shows the pressed icon, which is never removed.
    btnImageWave->setImage(nullptr, ui::kControlStateNormal);
    labelPlayerState->setText(kPlayingText);
  } else if (f.bSpeaking()) {
    // Puts back the icon that the playing look removed.
    btnImageWave->setImage(ui::Image::named(kStopIcon), ui::kControlStateNormal);
    btnImageWave->setImage(ui::Image::named(kStopIconPressed), ui::kControlStateHighlighted);
    imageWave->setAlpha(0);
    imageWave->stopAnimating();
    labelPlayerState->setText("");
  }
  if (f.bSpeaking()) {
    viewContent->setBackgroundColor(kCurrentBackground);
  } else {
    // The state text and the animation's alpha can stay as they are: a row laid out as not current
    // has empty rectangles for both views.
    btnImageWave->setImage(nullptr, ui::kControlStateNormal);
    imageWave->setImage(nullptr);
    viewContent->setBackgroundColor(kOtherBackground);
  }
  const ui::Rect content = viewContent->frame();
  // Uses the content frame set above: a row 100 high gets its line at y 99.
  viewLine->setFrame({0, content.height() - 1, content.width(), 1});
}

void QDPlayerViewCell::actionTouchButton() {
  auto player = QDListeningPlayerManager::sharePlayerManager();
  switch (player->playerState()) {
    case QDListeningPlayerManager::kStateStopped: {
      const int64_t index = player->iCurrentIndex();
      // Passing -1 on would also reach sentence 0 through rePlay, but would first report the index
      // -1 to blockIndex.
      player->playByIndex(index == -1 ? 0 : index);
      break;
    }
    case QDListeningPlayerManager::kStatePlaying:
      player->pauseAudio();
      break;
    case QDListeningPlayerManager::kStatePaused:
      player->rePlay();
      break;
    default:  // waiting for the next sentence: nothing
      break;
  }
}
