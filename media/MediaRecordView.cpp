/*
 * Drives a recording and playback sheet as a state machine: playOrRecord makes the main
 * transitions, while startRecord, the recorder's handlers and playingRecordFile do the work behind
 * them. Code that has to force a step, such as a reached limit or a new take, sets state_ first
 * and then calls playOrRecord. Reports from the recorder carry the address of their writer or
 * recorder to the main queue, so one that belongs to an earlier recording can be dropped there. A
 * shared_ptr must own the panel before setUpUI runs, and setMaxtime must be called before a
 * recording starts.
 */
#include "media/MediaRecordView.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "platform/av/AudioRecorder.h"
#include "platform/av/AudioSession.h"
#include "platform/av/Authorization.h"
#include "platform/av/Mp3FileWriter.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"

namespace {

constexpr double kTickSeconds = 1.0;
// Duration of one pass through the four level images that setBundleName installs, so each is shown
// for 0.1 s.
constexpr double kLevelAnimationSeconds = 0.4;

// The cast drops the fraction, so 2.9 is formatted as 2. goMainThread and stopTick apply std::ceil
// first, which makes 2.1 count as 3 there.
std::string clock(double seconds) {
  return GlobalUtils::getStringByDoubleTime(static_cast<int64_t>(seconds));
}

std::shared_ptr<ui::Label> label(const ui::Rect& frame, double fontSize, const ui::Color& colour) {
  auto l = ui::make<ui::Label>(frame);
  l->setTextAlignment(ui::TextAlignment::Center);
  l->setFont(ui::Font::systemFontOfSize(fontSize));
  l->setTextColor(colour);
  return l;
}

}  // namespace

// Carries the recorder's failure report to the panel on the main queue; the
// recorder holds it, so the panel itself is never held or freed on the
// recorder's queue.
class MediaRecordView::RecorderRelay : public av::AudioRecorderDelegate {
 public:
  explicit RecorderRelay(std::weak_ptr<MediaRecordView> panel) : panel_(std::move(panel)) {}
  void audioRecorderDidFail(av::AudioRecorder& recorder, const ns::Error& error) override {
    // The recorder's address is captured for comparison with recorder_ and is not dereferenced on
    // the main queue, where the recorder may already be gone. The error is captured by value
    // because the reference ends with this call.
    dispatch::onMain([panel = panel_, r = &recorder, error] {
      if (auto self = panel.lock())
        self->recorderDelegateFailed(r, error);
    });
  }

 private:
  std::weak_ptr<MediaRecordView> panel_;
};

std::shared_ptr<MediaRecordView> MediaRecordView::shareRecordView() {
  // Construction takes two steps because setUpUI calls weakSelf, which needs a shared_ptr that
  // already owns the panel. The constructor could not build the views itself.
  auto panel = std::make_shared<MediaRecordView>(ui::Screen::main().bounds());
  panel->setUpUI(panel->frame());
  return panel;
}

MediaRecordView::MediaRecordView(const ui::Rect& frame) : ui::View(frame) {}

MediaRecordView::~MediaRecordView() {
  // The timer and the observer hold weak references, so they do not keep the panel alive. They are
  // ended here so that they do not go on firing for a panel that is gone.
  if (timer_)
    timer_->invalidate();
  if (mp3Writer_ && observation_)
    mp3Writer_->removeRecordedSecondsObserver(observation_);
}

std::weak_ptr<MediaRecordView> MediaRecordView::weakSelf() const {
  // shared_from_this comes from ui::View and is const in this const method, hence the two casts
  // back to the panel's own type. The panel must already be owned by a shared_ptr.
  return std::static_pointer_cast<MediaRecordView>(
      std::const_pointer_cast<ui::View>(shared_from_this()));
}

void MediaRecordView::setUpUI(const ui::Rect& frame) {
  const double screenWidth = ui::Screen::main().bounds().size.width;
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  // Turns a panel method into a button handler. The panel owns its buttons, so a handler with a
  // strong reference would form a cycle and the panel would not be freed.
  auto act = [weak](void (MediaRecordView::*action)()) {
    return [weak, action](ui::Control&) {
      if (auto self = weak.lock())
        ((*self).*action)();
    };
  };

  labelModel_ = kLabelModel;
  setBackgroundColor(ui::Color::grey(0, 0.5));
  setAlpha(0);

  // The sheet starts just below the panel's lower edge, and the panel is fully transparent until
  // show() fades it in.
  bottomView_ = ui::make<ui::View>(
      ui::Rect(0, frame.size.height, frame.size.width, kSheetHeight));
  bottomView_->setBackgroundColor(ui::Color::whiteColor());
  addSubview(bottomView_);
  const double w = bottomView_->frame().size.width;

  auto topButton = [&](const ui::Rect& r, const char* title, void (MediaRecordView::*action)()) {
    auto b = ui::make<ui::Button>(r);
    b->setBackgroundColor(ui::Color::clearColor());
    b->setTitle(std::string(title), ui::kControlStateNormal);
    b->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
    b->setTitleColor(ui::Color::rgb(0, 0.6, 0.8), ui::kControlStateNormal);
    b->setTitleColor(ui::Color::rgb(0.6, 0.6, 0.6), ui::kControlStateDisabled);
    b->addTarget(this, act(action), ui::kControlEventTouchUpInside);
    bottomView_->addSubview(b);
    return b;
  };
  deleteBtn_ = topButton(ui::Rect(10, 0, 40, 40), "取消", &MediaRecordView::cancelAction);
  sureBtn_ = topButton(ui::Rect(w - 50, 0, 40, 40), "上传", &MediaRecordView::actionUpload);

  auto level = [&](const ui::Rect& r) {
    auto v = ui::make<ui::ImageView>(r);
    v->setHidden(true);
    v->setAnimationDuration(kLevelAnimationSeconds);
    bottomView_->addSubview(v);
    return v;
  };
  // The row of level image, time and level image is 65 + 5 + 60 + 5 + 65 = 200 wide, so this x
  // centres it. On a screen 390 wide it runs from 95 to 295, with 95 left on either side.
  animation1_ = level(ui::Rect((screenWidth - 200) / 2, 22, 65, 13));
  timeLabel_ = label(ui::Rect(animation1_->frame().maxX() + 5, 17, 60, 25), 18,
                     ui::Color::blackColor());
  bottomView_->addSubview(timeLabel_);
  animation2_ = level(ui::Rect(timeLabel_->frame().maxX() + 5, 22, 65, 13));

  timeoutLabel_ = label(ui::Rect(20, timeLabel_->frame().maxY() + 5, w - 40, 20), 11,
                        *ov::color::colorWithHex("999999"));
  bottomView_->addSubview(timeoutLabel_);

  playBtn_ = ui::Button::buttonWithType(ui::Button::Type::Custom);
  playBtn_->setFrame(ui::Rect(w / 2 - 56, timeoutLabel_->frame().maxY() + 13, 112, 112));
  playBtn_->setBackgroundColor(ui::Color::clearColor());
  playBtn_->addTarget(this, act(&MediaRecordView::playOrRecord), ui::kControlEventTouchUpInside);
  bottomView_->addSubview(playBtn_);

  recordStateLabel_ = label(ui::Rect(w / 2 - 75, playBtn_->frame().maxY() + 10, 150, 20), 17,
                            *ov::color::colorWithHex("000000"));
  recordStateLabel_->setText(kIdleText);
  bottomView_->addSubview(recordStateLabel_);

  // Bar buttons start hidden at y = 305, the sheet's lower edge. setReBtn slides them up to 239,
  // where their height of 51 ends at 290, inside the sheet.
  auto barButton = [&](const ui::Rect& r, const char* title, void (MediaRecordView::*action)()) {
    auto b = ui::make<ui::Button>(r);
    b->setTitle(std::string(title), ui::kControlStateNormal);
    b->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
    b->addTarget(this, act(action), ui::kControlEventTouchUpInside);
    b->setHidden(true);
    bottomView_->addSubview(b);
    return b;
  };
  reRecordBtn_ = barButton(ui::Rect(23, kSheetHeight, screenWidth - 46, 51), "重新录音",
                           &MediaRecordView::reRecord);
  doneBtn_ = barButton(ui::Rect(reRecordBtn_->frame().maxX() + 19, kSheetHeight,
                                (screenWidth - 65) / 2, 51),
                       "确定", &MediaRecordView::sureAction);

  // The frames are set again from top to bottom because each one is computed from the frame above
  // it. Here the main button is 82 high instead of 112 and spans 101 to 183, and the state label
  // spans 203 to 223, still above the bar at 239.
  if (ui::Screen::main().isPad()) {
    animation1_->setFrame(ui::Rect(w / 2 - 100, 23, 65, 13));
    timeLabel_->setFrame(ui::Rect(animation1_->frame().maxX() + 5, 18, 60, 25));
    animation2_->setFrame(ui::Rect(timeLabel_->frame().maxX() + 5, 23, 65, 13));
    timeoutLabel_->setFrame(ui::Rect(20, timeLabel_->frame().maxY() + 18, w - 40, 20));
    playBtn_->setFrame(ui::Rect(w / 2 - 41, timeoutLabel_->frame().maxY() + 20, 82, 82));
    recordStateLabel_->setFrame(
        ui::Rect(w / 2 - 75, playBtn_->frame().maxY() + 20, 150, 20));
  }

  // A folder that cannot be made shows up later as a recorder failure.
  ns::FileManager::createDirectory(ns::AppHome::documents() + "/audio", true);
  audioPathArr_.clear();
  audioPathArr_.reserve(5);
  state_ = kStateIdle;
  // This comes last because it runs playOrRecord, which uses the views created above.
  showAudioView();
}

void MediaRecordView::showAudioView() {
  TVorClick::event(labelModel_, "record_add_begin");
  reRecordBtn_->setHidden(true);
  doneBtn_->setHidden(true);
  // The bar buttons were hidden just above, so nothing slides here. The call switches off their
  // touches and clears barShown_.
  setReBtn(false);
  state_ = kStateReset;
  playOrRecord();
}

// --- appearance ---

std::string MediaRecordView::imageName(const std::string& suffix) const {
  // The fallback is needed during setUpUI, which already loads the main button's image before an
  // opener can have called setBundleName.
  return (bundleName_.empty() ? std::string(kTakeMediaBundleName) : bundleName_) + suffix;
}

// Until this is called the level views have no images and the top buttons keep the colour and font
// size from setUpUI. It must follow setUpUI, since it writes to the views made there.
void MediaRecordView::setBundleName(const std::string& name) {
  bundleName_ = name.empty() ? std::string(kTakeMediaBundleName) : name;
  takeMediaSetting_.setSettingUrl(bundleName_ + kTakeMediaSettingFile);
  const auto colour = takeMediaSetting_.TransparentButtonTitleColor();
  const auto font =
      ui::Font::systemFontOfSize(static_cast<double>(takeMediaSetting_.TransparentButtonTitleFont()));
  // When the setting has no colour, nullopt goes to the button; no fallback colour is chosen here.
  for (const auto& b : {deleteBtn_, sureBtn_}) {
    b->setTitleColor(colour ? ov::color::colorWithHex(*colour) : std::nullopt,
                     ui::kControlStateNormal);
    b->titleLabel()->setFont(font);
  }
  for (const auto& v : {animation1_, animation2_}) {
    v->setImage(ui::Image::named(imageName("/icon_record_gray.png")));
    v->setAnimationImages({ui::Image::named(imageName("/icon_audio_record1.png")),
                           ui::Image::named(imageName("/icon_audio_record2.png")),
                           ui::Image::named(imageName("/icon_audio_record3.png")),
                           ui::Image::named(imageName("/icon_audio_record4.png"))});
  }
  playBtn_->setBackgroundImage(ui::Image::named(imageName("/btn_record.png")),
                               ui::kControlStateNormal);
  setBarBackgrounds("/listen_playpause_button", "/listen_playpause_button_press");
}

void MediaRecordView::setBarBackgrounds(const std::string& done, const std::string& donePressed) {
  auto stretched = [this](const std::string& suffix, double left, double top) {
    return ui::Image::named(imageName(suffix))->stretchableImageWithLeftCapWidth(left, top);
  };
  reRecordBtn_->setBackgroundImage(stretched("/button_small_blue", 25, 20), ui::kControlStateNormal);
  reRecordBtn_->setBackgroundImage(stretched("/button_small_blue_press", 25, 20),
                                   ui::kControlStateHighlighted);
  doneBtn_->setBackgroundImage(stretched(done, 60, 26), ui::kControlStateNormal);
  doneBtn_->setBackgroundImage(stretched(donePressed, 60, 26), ui::kControlStateHighlighted);
}

// maxtime_ starts at 0, and recordedSecondsChanged ends a recording at the first report above
// maxtime_. Without this call a recording would therefore stop almost at once.
void MediaRecordView::setMaxtime(double seconds) {
  maxtime_ = seconds;
  setTimeLabelText(kLimitPrefix);
}

// Parts that are zero are left out: 90 gives the prefix with "1分钟30秒", 60 gives "1分钟" alone, and
// anything below 1 leaves just the prefix. Fractions are cut off.
void MediaRecordView::setTimeLabelText(const std::string& prefix) {
  const auto whole = static_cast<int64_t>(maxtime_);
  const int64_t minutes = whole / 60;
  const int64_t seconds = whole % 60;
  std::string text = prefix;
  if (minutes >= 1)
    text += std::to_string(minutes) + "分钟";
  if (seconds >= 1)
    text += std::to_string(seconds) + "秒";
  timeoutLabel_->setText(text);
}

void MediaRecordView::setMainImage(const std::string& suffix) {
  playBtn_->setBackgroundImage(ui::Image::named(imageName(suffix)), ui::kControlStateNormal);
}

void MediaRecordView::startAnimations() {
  animation1_->startAnimating();
  animation2_->startAnimating();
}

void MediaRecordView::stopAnimations() {
  animation1_->stopAnimating();
  animation2_->stopAnimating();
}

// permissionAnswered turns the top buttons off when a recording starts, and playOrRecord turns
// them on again when it is stopped.
void MediaRecordView::setTopButtonsEnabled(bool enabled) {
  deleteBtn_->setEnabled(enabled);
  sureBtn_->setEnabled(enabled);
}

void MediaRecordView::setReBtn(bool show) {
  reRecordBtn_->setUserInteractionEnabled(show);
  doneBtn_->setUserInteractionEnabled(show);
  // Records the latest wish, so that the completion of a slide down can tell whether the bar was
  // asked for again while it was moving.
  barShown_ = show;
  auto moveTo = [this](double y) {
    for (const auto& b : {reRecordBtn_, doneBtn_}) {
      ui::Rect r = b->frame();
      r.origin.y = y;
      b->setFrame(r);
    }
  };
  if (show) {
    setBarBackgrounds("/listen_playpause_button.png", "/listen_playpause_button_press.png");
    // The slide runs just when the bar was hidden. Going from recorded to playing asks for the bar
    // again and must not replay the animation.
    if (reRecordBtn_->isHidden()) {
      reRecordBtn_->setHidden(false);
      doneBtn_->setHidden(false);
      moveTo(kSheetHeight);
      ui::View::animateWithDuration(kBarSlideSeconds, [moveTo] { moveTo(kBarShownY); });
    }
    return;
  }
  if (!reRecordBtn_->isHidden()) {
    moveTo(kBarShownY);
    std::weak_ptr<MediaRecordView> weak = weakSelf();
    ui::View::animateWithDuration(kBarSlideSeconds, [moveTo] { moveTo(kSheetHeight); },
                                  [weak](bool) {
                                    auto self = weak.lock();
                                    // Shown again meanwhile: the bar stays.
                                    if (!self || self->barShown_)
                                      return;
                                    // The buttons are hidden after the slide has ended, since
                                    // hiding them at its start would make them vanish without any
                                    // movement.
                                    self->reRecordBtn_->setHidden(true);
                                    self->doneBtn_->setHidden(true);
                                  });
  }
}

// Shared by the paths that end without a usable recording: permission refused or just granted, a
// recording that is too short, and a recorder error. Unlike the reset branch of playOrRecord it
// leaves the time label to the caller.
void MediaRecordView::showIdleLook() {
  state_ = kStateIdle;
  setMainImage("/btn_record.png");
  recordStateLabel_->setText(kIdleText);
  setReBtn(false);
  stopAnimations();
}

// --- on screen ---

void MediaRecordView::setShowController(const std::shared_ptr<ui::ViewController>& controller) {
  showController_ = controller;
}

// Does nothing when the opener is gone or has no navigation controller, because the panel is
// placed in that controller's view.
void MediaRecordView::show() {
  auto controller = showController_.lock();
  auto nav = controller ? controller->navigationController() : nullptr;
  if (!nav)
    return;
  nav->view()->addSubview(shared_from_this());
  const ui::Rect panel = frame();
  ui::Rect sheet = bottomView_->frame();
  // The sheet is put back below the edge so that each showing slides in from there. In a panel 844
  // high it moves from y = 844 to 844 - 305 = 539.
  sheet.origin.y = panel.size.height;
  bottomView_->setFrame(sheet);
  setAlpha(0);
  sheet.origin.y = panel.size.height - sheet.size.height;
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  ui::View::animateWithDuration(kShowSeconds, [weak, sheet] {
    if (auto self = weak.lock()) {
      self->setAlpha(1);
      self->bottomView_->setFrame(sheet);
    }
  });
}

void MediaRecordView::dismiss() {
  if (player_)
    player_->stop();
  // A closed panel leaves no microphone running behind it.
  if (recording_ || (recorder_ && recorder_->isRecording())) {
    // Stopping the recorder comes before forgetting the recording. Once the writer is dropped, the
    // stop report that reaches the main queue finds no matching writer and leaves the panel alone.
    if (recorder_)
      recorder_->stop();
    forgetRecording();
  }
  ui::Rect sheet = bottomView_->frame();
  sheet.origin.y = frame().size.height;
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  // The panel is removed in the completion block, so it stays in the view hierarchy while the
  // sheet slides down.
  ui::View::animateWithDuration(
      kShowSeconds,
      [weak, sheet] {
        if (auto self = weak.lock()) {
          self->setAlpha(0);
          self->bottomView_->setFrame(sheet);
        }
      },
      [weak](bool) {
        if (auto self = weak.lock())
          self->removeFromSuperview();
      });
}

// --- the main action ---

void MediaRecordView::playOrRecord() {
  // Without the permission request nothing would ever answer it: the tap
  // does nothing rather than leave the panel waiting in the recording look.
  if (state_ == kStateIdle && !av::AudioSession::recordPermissionRequestOffered())
    return;
  // Both level views are shown for every state here, and the reset branch hides them again.
  animation1_->setHidden(false);
  animation2_->setHidden(false);
  // The look of the new state goes first: an effect below may move the
  // panel on at once (a file that does not play ends in state 5).
  switch (state_) {
    case kStateIdle:
      // Must be set before startRecord, because permissionAnswered starts the recorder only while
      // the state is still kStateRecording.
      state_ = kStateRecording;
      setMainImage("/btn_record_stop.png");
      recordStateLabel_->setText(kRecordingText);
      setReBtn(false);
      startRecord();
      timeoutLabel_->setTextColor(ui::Color::lightGrayColor());
      setTimeLabelText(kLimitPrefix);
      break;
    case kStateRecording:
    case kStateReachedMax: {
      // Read before state_ is overwritten, since the bar and the animations below depend on how
      // the recording ended.
      const bool reached = state_ == kStateReachedMax;
      state_ = kStateRecorded;
      setMainImage("/btn_playback.png");
      recordStateLabel_->setText(kRecordedText);
      // The length is checked while the writer is normally still held. With a minimum of 3, a tap
      // at 2 s shows no bar, and recorderStopped then returns the panel to idle; at the upper
      // limit the minimum is not checked.
      setReBtn(reached || recordedSeconds() >= minTime_);
      if (recorder_)
        recorder_->stop();
      recording_ = false;
      setTopButtonsEnabled(true);
      // When the limit was reached, the animations keep running until recorderStopped ends them.
      if (!reached)
        stopAnimations();
      break;
    }
    case kStateRecorded:
    case kStatePlayStopped:
      // The first playback clears the limit line. Replays start from kStatePlayStopped, where it
      // is already empty.
      if (state_ == kStateRecorded)
        timeoutLabel_->setText("");
      state_ = kStatePlaying;
      setMainImage("/btn_playback_stop.png");
      recordStateLabel_->setText(kPlayingText);
      setReBtn(true);
      startAnimations();
      playingRecordFile();
      break;
    case kStatePlaying:
      // Reached by a tap, and also through playFinished and audioError, which use this same step
      // to leave the playing state. userStop cannot lead back here, because the panel's
      // audioUserStop is empty.
      state_ = kStatePlayStopped;
      setMainImage("/btn_playback.png");
      recordStateLabel_->setText(kRecordedText);
      setReBtn(true);
      stopAnimations();
      if (player_)
        player_->userStop();
      break;
    // Brings the panel to idle with empty labels and hidden level views. showAudioView uses it to
    // give a new panel its first look.
    case kStateReset:
      state_ = kStateIdle;
      setMainImage("/btn_record.png");
      recordStateLabel_->setText(kIdleText);
      setReBtn(false);
      timeLabel_->setText("");
      timeoutLabel_->setText("");
      recording_ = false;
      stopAnimations();
      animation1_->setHidden(true);
      animation2_->setHidden(true);
      break;
    default:
      break;
  }
}

// --- recording ---

void MediaRecordView::startRecord() {
  // Not determined before the request means the system asks the parent now:
  // that answer only returns the panel to idle.
  const bool askedJustNow =
      av::Authorization::microphone() == av::AuthorizationStatus::NotDetermined;
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  const std::string labelModel = labelModel_;
  // The answer may arrive on another queue, so the callback uses its captured copy of the label
  // model and leaves the panel's own members to permissionAnswered on the main queue.
  GlobalUtils::getAVAudioSession([weak, askedJustNow, labelModel](bool granted) {
    if (!granted)
      TVorClick::event(labelModel, "error_device", true);
    dispatch::onMain([weak, granted, askedJustNow] {
      if (auto self = weak.lock())
        self->permissionAnswered(granted, askedJustNow);
    });
  });
}

void MediaRecordView::permissionAnswered(bool granted, bool askedJustNow) {
  if (!granted) {
    // A refusal is handled before the state check below, so the message and tackError follow even
    // if the panel has left the recording state in the meantime.
    recording_ = false;
    animation1_->setHidden(true);
    animation2_->setHidden(true);
    showIdleLook();
    if (tackError)
      tackError(kErrorMicrophoneRefused, std::nullopt);
    GlobalUtils::showMessage(kMicrophoneRefusedText);
    return;
  }
  // The parent stopped (or the panel moved on) while the question was open:
  // nothing is recorded behind a panel that no longer shows recording.
  if (state_ != kStateRecording)
    return;
  if (askedJustNow) {
    recording_ = false;
    showIdleLook();
    return;
  }
  // Cancel and upload stay off while the recorder runs, so neither can act on a path whose file is
  // still being written.
  setTopButtonsEnabled(false);
  initRecord();
  recorder_->start();
  startAnimations();
  recording_ = true;
  TVorClick::event(labelModel_, "record_begin");
}

void MediaRecordView::initRecord() {
  TVorClick::event(labelModel_, "record_add_start");
  char name[64];
  // The number is the count of kept paths: with none kept the file is subjectivityrecord0.mp3. A
  // discarded take removes its path, so the next take gets the same name again.
  std::snprintf(name, sizeof name, "subjectivityrecord%d.mp3",
                static_cast<int>(audioPathArr_.size()));
  const std::string path = ns::AppHome::documents() + "/audio/" + name;

  auto writer = std::make_shared<av::Mp3FileWriter>();
  writer->setFilePath(path);
  // The writer has no time limit of its own. The longest duration is enforced by
  // recordedSecondsChanged, so that reaching it goes through playOrRecord; the file size is the
  // limit left to the writer.
  writer->setMaxDuration(std::numeric_limits<double>::infinity());
  writer->setMaxFileSize(maxFileSize_);

  if (mp3Writer_)
    dropWriter();
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  // The address identifies this recording in later reports. It is compared with mp3Writer_ and not
  // dereferenced.
  const av::Mp3FileWriter* key = writer.get();
  relay_ = std::make_shared<RecorderRelay>(weak);
  recorder_ = av::AudioRecorder::create();
  recorder_->setDelegate(relay_);
  recorder_->setStoppedHandler([weak, key] {
    dispatch::onMain([weak, key] {
      if (auto self = weak.lock())
        self->recorderStopped(key);
    });
  });
  const av::AudioRecorder* recorderKey = recorder_.get();
  recorder_->setErrorHandler([weak, recorderKey](const ns::Error& error) {
    dispatch::onMain([weak, recorderKey, error] {
      if (auto self = weak.lock())
        self->recorderFailed(recorderKey, error);
    });
  });
  recorder_->setFileWriter(writer);
  mp3Writer_ = writer;
  // On the recorder's queue: only the shared duration is written there.
  observation_ = writer->addRecordedSecondsObserver(
      [weak, key, cell = duration_](double newValue, double) {
        // The lambda shares ownership of the atomic, so this store stays valid even after the
        // panel is gone. The panel itself is locked on the main queue, inside the block below.
        cell->store(newValue);
        dispatch::onMain([weak, key, newValue] {
          if (auto self = weak.lock())
            self->recordedSecondsChanged(key, newValue);
        });
      });
  // The path is listed as soon as the recording is set up, before its length is known. That is why
  // the endings for a short, failed or dismissed recording remove the last entry.
  audioPathArr_.push_back(path);
}

void MediaRecordView::recordedSecondsChanged(const av::Mp3FileWriter* writer, double seconds) {
  if (writer != mp3Writer_.get())
    return;  // a report of a recording that has ended since
  // A recording of exactly the maximum is still allowed. With a limit of 60, a report of 60
  // updates the clock and one of 60.1 stops the recorder, after which the limit line turns red.
  if (seconds > maxtime_) {
    state_ = kStateReachedMax;
    playOrRecord();
    timeoutLabel_->setTextColor(ui::Color::redColor());
    setTimeLabelText(kPassedPrefix);
    return;
  }
  timeLabel_->setText(clock(seconds));
}

// Runs after any stop, whether from a tap, the time limit or the writer's size limit. A length
// between the two limits needs no change of look here, so just the writer is released.
void MediaRecordView::recorderStopped(const av::Mp3FileWriter* writer) {
  if (!mp3Writer_ || writer != mp3Writer_.get())
    return;  // forgotten already (dismissed, or failed)
  recording_ = false;
  const double seconds = mp3Writer_->recordedSeconds();
  // A tap has already put the panel in the recorded state, so a short take has to be taken back:
  // idle look, zero clock and no path.
  if (seconds < minTime_) {
    GlobalUtils::showMessage(kTooShortText);
    showIdleLook();
    timeLabel_->setText("00:00");
    // The file stays; only its path is forgotten.
    if (!audioPathArr_.empty())
      audioPathArr_.pop_back();
    TVorClick::event(labelModel_, "record_time_short");
  } else if (seconds > maxtime_) {
    // Setting this state makes playOrRecord take the reached branch, which shows the bar without
    // the minimum check. That branch leaves the animations running, so they are stopped right
    // after it.
    state_ = kStateReachedMax;
    playOrRecord();
    stopAnimations();
    timeoutLabel_->setTextColor(ui::Color::redColor());
    setTimeLabelText(kPassedPrefix);
    TVorClick::event(labelModel_, "record_time_long");
  }
  dropWriter();
}

// An error from a recorder that has since been replaced is ignored. For the current one the
// recording is forgotten and the panel stays open in its idle look, ready for another try.
void MediaRecordView::recorderFailed(const av::AudioRecorder* recorder, const ns::Error& error) {
  if (recorder != recorder_.get())
    return;
  forgetRecording();
  GlobalUtils::showErrorWithStatus(kRecordFailedText);
  showIdleLook();
  if (tackError)
    tackError(kErrorRecorder, error);
}

// Unlike recorderFailed, a failure that arrives through the delegate closes the panel before
// tackError is told.
void MediaRecordView::recorderDelegateFailed(const av::AudioRecorder* recorder,
                                             const ns::Error& error) {
  if (recorder != recorder_.get())
    return;
  dismiss();
  if (tackError)
    tackError(kErrorRecorder, error);
}

void MediaRecordView::dropWriter() {
  // Removing the observer matters because the recorder may still hold the writer after the panel
  // lets go of it. Reports already queued are rejected by the address check in
  // recordedSecondsChanged.
  if (mp3Writer_ && observation_)
    mp3Writer_->removeRecordedSecondsObserver(observation_);
  observation_ = 0;
  mp3Writer_.reset();
}

void MediaRecordView::forgetRecording() {
  recording_ = false;
  // Without a writer the last path belongs to a recording that has already finished, so it must
  // not be removed.
  if (!mp3Writer_)
    return;
  dropWriter();
  if (!audioPathArr_.empty())
    audioPathArr_.pop_back();
}

double MediaRecordView::recordedSeconds() const {
  // After the writer stopped the recorder at its size limit it is gone; the
  // recording it made is as long as its last report.
  return mp3Writer_ ? mp3Writer_->recordedSeconds() : duration_->load();
}

// --- playback ---

void MediaRecordView::playingRecordFile() {
  if (audioPathArr_.empty() || !ns::FileManager::exists(audioPathArr_.back()))
    return;
  const std::string path = audioPathArr_.back();
  if (player_)
    player_->userStop();
  // One MediaPlayer serves all playbacks. It holds its delegate weakly, so the panel owning the
  // player forms no cycle.
  if (!player_) {
    player_ = std::make_shared<MediaPlayer>();
    player_->setDelegate(std::static_pointer_cast<MediaPlayerDelegate>(weakSelf().lock()));
  }
  player_->playWithFile(path);
  // Taken after playWithFile because that call replaces the audio player, and leaves none when the
  // file does not load.
  auto audio = player_->player();
  if (!audio)
    return;  // reported as audioError: the panel has moved on
  timeLabel_->setText(clock(audio->currentTime()));
  // The previous timer is ended first, so that two ticks do not write to the time label.
  if (timer_)
    timer_->invalidate();
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  timer_ = dispatch::Timer::scheduled(dispatch::seconds(kTickSeconds), true,
                                      [weak](dispatch::Timer&) {
                                        if (auto self = weak.lock())
                                          self->goMainThread();
                                      });
  TVorClick::event(labelModel_, "record_add_play");
}

void MediaRecordView::goMainThread() {
  auto audio = player_ ? player_->player() : nullptr;
  const double now = audio ? audio->currentTime() : 0;
  timeLabel_->setText(clock(std::ceil(now)));
  // Also ends the tick after the playback was stopped by a tap or by dismiss: the next tick finds
  // the audio no longer playing.
  if (!audio || now >= maxtime_ || !audio->isPlaying() || now >= audio->duration())
    stopTick();
}

void MediaRecordView::stopTick() {
  if (timer_)
    timer_->invalidate();
  auto audio = player_ ? player_->player() : nullptr;
  // The length is rounded up, so a recording of 4.2 s is shown as 5 s. With no audio player it
  // shows zero.
  timeLabel_->setText(clock(std::ceil(audio ? audio->duration() : 0)));
}

void MediaRecordView::playFinished() {
  // While recording, playOrRecord would stop the recorder, so a late end of playback must not get
  // through to it.
  if (recording_)
    return;
  // The end shows the whole length, as the tick does when it ends.
  stopTick();
  playOrRecord();
  TVorClick::event(labelModel_, "record_play");
}

void MediaRecordView::audioError() {
  // May run inside playingRecordFile, when the file does not load. The state is already
  // kStatePlaying by then, so the nested playOrRecord moves it to kStatePlayStopped.
  if (timer_)
    timer_->invalidate();
  GlobalUtils::showErrorWithStatus(kPlayFailedText);
  playOrRecord();
}

// --- the other buttons ---

void MediaRecordView::reRecord() {
  TVorClick::event(labelModel_, "record_add_restart");
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  showDetailAsk(kReRecordAsk, [weak] {
    auto self = weak.lock();
    if (!self)
      return;
    if (!self->audioPathArr_.empty())
      self->audioPathArr_.pop_back();
    if (self->player_)
      self->player_->userStop();
    if (self->timer_)
      self->timer_->invalidate();
    // The tick is ended before the new recording starts, so that it cannot overwrite the clock of
    // that recording with a playback time.
    self->timer_.reset();
    // From idle, playOrRecord starts the next recording at once, without another tap on the main
    // button.
    self->state_ = kStateIdle;
    self->playOrRecord();
  });
}

void MediaRecordView::cancelAction() {
  // The label's text serves as the test for idle, so any code that returns the panel to idle must
  // also set kIdleText. In idle there is no take to lose, and the panel closes without asking.
  if (recordStateLabel_->text() == kIdleText) {
    dismiss();
    if (tackCancel)
      tackCancel();
    return;
  }
  std::weak_ptr<MediaRecordView> weak = weakSelf();
  showDetailAsk(kCancelAsk, [weak] {
    auto self = weak.lock();
    if (!self)
      return;
    self->dismiss();
    if (self->tackCancel)
      self->tackCancel();
  });
}

void MediaRecordView::sureAction() {
  if (player_)
    player_->userStop();
  TVorClick::event(labelModel_, "record_add_confirm");
  TVorClick::event(labelModel_, "record_add_success");
  // Both events above are logged before this check, so they are also sent when there is no
  // recording to confirm.
  if (audioPathArr_.empty()) {
    GlobalUtils::showMessage(kNoRecordingText);
    return;
  }
  // The receiver gets the list of kept paths. The panel stays open, and closing it is up to the
  // opener.
  if (takeSure)
    takeSure(audioPathArr_);
}

void MediaRecordView::actionUpload() {
  sureAction();
}
