#pragma once
// The voice recording panel: a bottom sheet in which the parent records a
// spoken answer as MP3, listens to it, records again and confirms it. One
// large button drives seven states (below); the limit line shows the longest
// allowed recording, a bar with "重新录音" and "确定" slides up once a usable
// recording exists, and "取消" / "上传" sit in the sheet's top corners.
// Every step is reported to analytics under "recording_component".
//
// Recording runs on the recorder's queue; the panel's state and views belong
// to the main queue: the recorder's progress, stop and failure reports and
// the permission answer hop there before they touch anything.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/MediaPlayer.h"
#include "media/TakeMediaSetting.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/View.h"

namespace av {
class AudioRecorder;
class AudioRecorderDelegate;
class Mp3FileWriter;
}  // namespace av
namespace dispatch {
class Timer;
}
namespace ui {
class Button;
class ImageView;
class Label;
class ViewController;
}  // namespace ui

class MediaRecordView : public ui::View, public MediaPlayerDelegate {
 public:
  // The panel's states.
  enum State : int32_t {
    kStateIdle = 0,
    kStateRecording = 1,      // or waiting for the microphone permission
    kStateReachedMax = 2,     // set only just before the main action stops the recording
    kStateRecorded = 3,
    kStatePlaying = 4,
    kStatePlayStopped = 5,
    kStateReset = 6,          // set only just before the main action returns to idle
  };
  // The error handler's kinds.
  enum ErrorKind : int64_t { kErrorMicrophoneRefused = 0, kErrorRecorder = 1 };

  static constexpr double kSheetHeight = 305;
  static constexpr double kBarShownY = 239;
  static constexpr double kBarSlideSeconds = 0.4;
  static constexpr double kShowSeconds = 0.3;
  static constexpr int64_t kDefaultMaxFileSize = 10485760;
  static constexpr const char* kLabelModel = "recording_component";
  static constexpr const char* kLimitPrefix = "最长录音";
  static constexpr const char* kPassedPrefix = "录制已经超过";
  static constexpr const char* kIdleText = "点击开始录音";
  static constexpr const char* kRecordingText = "点击停止录音";
  static constexpr const char* kRecordedText = "点击播放录音";
  static constexpr const char* kPlayingText = "点击停止播放";
  static constexpr const char* kMicrophoneRefusedText =
      "请在iPhone的【设置】-【隐私】-【麦克风】中，允许Pellucina访问。";
  static constexpr const char* kTooShortText = "录音时间过短，请重试";
  static constexpr const char* kRecordFailedText = "录音失败";
  static constexpr const char* kPlayFailedText = "播放失败";
  static constexpr const char* kNoRecordingText = "请按要求添加录音";
  static constexpr const char* kReRecordAsk = "将不保存此录音，确定重新录制？";
  static constexpr const char* kCancelAsk = "将不保存此录音，确定取消上传？";

  using TakeSure = std::function<void(const std::vector<std::string>& paths)>;
  using TackCancel = std::function<void()>;
  using TackError = std::function<void(int64_t kind, const std::optional<ns::Error>& error)>;

  // A new panel the size of the main screen, idle (nothing is shared).
  static std::shared_ptr<MediaRecordView> shareRecordView();
  // Use shareRecordView(), which builds the panel's views.
  explicit MediaRecordView(const ui::Rect& frame);
  ~MediaRecordView() override;

  // --- set by the opener ---
  void setShowController(const std::shared_ptr<ui::ViewController>& controller);
  std::shared_ptr<ui::ViewController> showController() const { return showController_.lock(); }
  // Loads the images and the settings of the bundle ("TakeMedia.bundle" when empty).
  void setBundleName(const std::string& name);
  const std::string& bundleName() const { return bundleName_; }
  void setMinTime(double seconds) { minTime_ = seconds; }
  double minTime() const { return minTime_; }
  // Also rewrites the limit line.
  void setMaxtime(double seconds);
  double maxtime() const { return maxtime_; }
  TakeSure takeSure;
  TackCancel tackCancel;
  TackError tackError;
  // Largest recording file in bytes (the writer stops the recorder before it).
  void setMaxFileSize(int64_t bytes) { maxFileSize_ = bytes; }

  // Adds the panel over the opener's navigation view and slides the sheet up.
  void show();
  // Stops playback and any running recording (forgetting it), slides the
  // sheet down and removes the panel.
  void dismiss();

  // --- actions ---
  // The main button: the next state by the current one.
  void playOrRecord();
  void reRecord();
  void cancelAction();
  void sureAction();
  void actionUpload();

  // --- what the panel shows and holds ---
  int32_t state() const { return state_; }
  bool recording() const { return recording_; }
  // Seconds of the current recording as the writer last reported them.
  double duration() const { return duration_->load(); }
  const std::vector<std::string>& audioPathArr() const { return audioPathArr_; }
  const std::string& labelModel() const { return labelModel_; }
  std::shared_ptr<ui::View> bottomView() const { return bottomView_; }
  std::shared_ptr<ui::ImageView> animation1() const { return animation1_; }
  std::shared_ptr<ui::ImageView> animation2() const { return animation2_; }
  std::shared_ptr<ui::Label> timeLabel() const { return timeLabel_; }
  std::shared_ptr<ui::Label> timeoutLabel() const { return timeoutLabel_; }
  std::shared_ptr<ui::Button> playBtn() const { return playBtn_; }
  std::shared_ptr<ui::Label> recordStateLabel() const { return recordStateLabel_; }
  std::shared_ptr<ui::Button> reRecordBtn() const { return reRecordBtn_; }
  std::shared_ptr<ui::Button> doneBtn() const { return doneBtn_; }
  std::shared_ptr<ui::Button> deleteBtn() const { return deleteBtn_; }
  std::shared_ptr<ui::Button> sureBtn() const { return sureBtn_; }
  std::shared_ptr<av::Mp3FileWriter> mp3Writer() const { return mp3Writer_; }
  std::shared_ptr<av::AudioRecorder> recorder() const { return recorder_; }
  std::shared_ptr<MediaPlayer> player() const { return player_; }
  std::shared_ptr<dispatch::Timer> timer() const { return timer_; }
  const TakeMediaSetting& takeMediaSetting() const { return takeMediaSetting_; }

  // MediaPlayerDelegate
  void playFinished() override;
  void audioError() override;
  void audioUserStop() override {}

 private:
  class RecorderRelay;

  void setUpUI(const ui::Rect& frame);
  void showAudioView();
  std::string imageName(const std::string& suffix) const;
  void setTimeLabelText(const std::string& prefix);
  void setMainImage(const std::string& suffix);
  void setReBtn(bool show);
  // The bar's stretched backgrounds, with the done button's two image names.
  void setBarBackgrounds(const std::string& done, const std::string& donePressed);
  void startAnimations();
  void stopAnimations();
  void setTopButtonsEnabled(bool enabled);
  // State 0 with the record look and no bar.
  void showIdleLook();

  void startRecord();
  void permissionAnswered(bool granted, bool askedJustNow);
  void initRecord();
  void recordedSecondsChanged(const av::Mp3FileWriter* writer, double seconds);
  void recorderStopped(const av::Mp3FileWriter* writer);
  void recorderFailed(const av::AudioRecorder* recorder, const ns::Error& error);
  void recorderDelegateFailed(const av::AudioRecorder* recorder, const ns::Error& error);
  // Ends the observation of the writer and drops it.
  void dropWriter();
  // Ends the recording in progress without keeping it: the flag, the writer
  // and its path go.
  void forgetRecording();
  // Seconds recorded: the writer's while it is held, else the last report.
  double recordedSeconds() const;

  void playingRecordFile();
  void goMainThread();
  // Ends the tick and shows the recording's length rounded up.
  void stopTick();

  std::weak_ptr<MediaRecordView> weakSelf() const;

  std::weak_ptr<ui::ViewController> showController_;
  std::string labelModel_ = kLabelModel;
  std::string bundleName_;
  double minTime_ = 0;
  double maxtime_ = 0;
  int64_t maxFileSize_ = kDefaultMaxFileSize;
  // Written on the recorder's queue, read on the main queue.
  std::shared_ptr<std::atomic<double>> duration_ = std::make_shared<std::atomic<double>>(0);
  int32_t state_ = kStateIdle;
  bool recording_ = false;
  bool barShown_ = false;

  std::shared_ptr<ui::View> bottomView_;
  std::shared_ptr<ui::ImageView> animation1_, animation2_;
  std::shared_ptr<ui::Label> timeLabel_, timeoutLabel_, recordStateLabel_;
  std::shared_ptr<ui::Button> playBtn_, reRecordBtn_, doneBtn_, deleteBtn_, sureBtn_;

  std::shared_ptr<av::Mp3FileWriter> mp3Writer_;
  int64_t observation_ = 0;
  std::shared_ptr<av::AudioRecorder> recorder_;
  std::shared_ptr<RecorderRelay> relay_;
  std::shared_ptr<MediaPlayer> player_;
  std::shared_ptr<dispatch::Timer> timer_;
  std::vector<std::string> audioPathArr_;
  TakeMediaSetting takeMediaSetting_;
};
