// The voice recording panel driven on the virtual clock with a tone as the
// microphone: permission answers, recording within its limits, playback with
// its tick, re-record, cancel and confirm, and the failures of the recorder
// and of playback. MP3 files are real (LAME) and read back with libmpg123.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "app/TVorClick.h"
#include "media/MediaPlayer.h"
#include "media/MediaRecordView.h"
#include "platform/av/AudioError.h"
#include "platform/av/AudioRecorder.h"
#include "platform/av/AudioSession.h"
#include "platform/av/Authorization.h"
#include "platform/av/Mp3FileWriter.h"
#include "platform/av/PcmSource.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/AppHome.h"
#include "platform/av/AudioPlayer.h"
#include "platform/foundation/FileManager.h"
#include "platform/services/Analytics.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/ViewController.h"
#include "platform/foundation/JSON.h"
#include "tests/app/AppSandboxFixture.h"
#include "tests/app/AppViewsFixture.h"
#include "tests/platform/av/AudioFixture.h"

namespace {

using State = MediaRecordView::State;

// An MP3 of `buffers` half-second buffers of a tone, made as the panel makes
// its recordings.
void writeMp3(const std::string& path, int buffers) {
  auto writer = std::make_shared<av::Mp3FileWriter>();
  writer->setFilePath(path);
  auto recorder = av::AudioRecorder::create();
  recorder->setSource(av::PcmSource::sine(440));
  recorder->setFileWriter(writer);
  ASSERT_TRUE(recorder->start());
  // Pumping feeds the buffers by hand, without the clock: four buffers make 2.0 s of sound.
  recorder->pumpBuffers(buffers);
  recorder->stop();
  // Waits for what the recorder's queue still holds, so the file can be read as soon as this
  // returns.
  recorder->queue().sync([] {});
}

}  // namespace

// The sandbox's log server takes the events sent at once.
class MediaRecordViewTest : public AppSandboxTest<AppViewsTest> {
 protected:
  // One call of tackError. A refused microphone arrives as kind 0 without an error, a recorder
  // failure as kind 1 with one.
  struct ErrorReport {
    int64_t kind;
    std::optional<ns::Error> error;
  };

  void SetUp() override {
    AppSandboxTest::SetUp();
    TVorClick::resetForTesting();
    av::Authorization::reset();
    av::Authorization::setMicrophone(av::AuthorizationStatus::Authorized);
    av::AudioSession::shared().reset();
    // A factory rather than one source, so a recorder can be given a tone of its own.
    av::AudioRecorder::setDefaultSource([] { return av::PcmSource::sine(440); });
  }

  void TearDown() override {
    // There is no panel when a test never opened one, and no recorder until a recording has
    // started, so both are checked.
    if (panel && panel->recorder())
      panel->recorder()->stop();
    // What the stop sends must arrive while the panel still exists, so the queues are emptied
    // before it is released.
    settle();
    panel.reset();
    av::AudioRecorder::setDefaultSource(nullptr);
    av::AudioSession::shared().reset();
    av::Authorization::reset();
    AppSandboxTest::TearDown();
  }

  // Can run several times in one test, each time with a new root. The lists confirmed and errors
  // and the count cancels are not cleared, so a test that reopens the panel resets those it checks
  // again.
  void open(double minTime, double maxTime) {
    root = std::make_shared<ui::ViewController>();
    showInNavigation(root);
    panel = MediaRecordView::shareRecordView();
    panel->setShowController(root);
    panel->setBundleName("");
    panel->setMinTime(minTime);
    panel->setMaxtime(maxTime);
    panel->show();
    panel->takeSure = [this](const std::vector<std::string>& paths) { confirmed.push_back(paths); };
    panel->tackCancel = [this] { ++cancels; };
    panel->tackError = [this](int64_t kind, const std::optional<ns::Error>& error) {
      errors.push_back({kind, error});
    };
    // Moves past the sliding in, so tests find the panel at rest.
    advance(MediaRecordView::kShowSeconds);
  }

  // Lets the recorder's queue and the main queue run what they hold.
  void settle() {
    // Work on the recorder's queue can post to the main queue and the other way round. Each round
    // carries such a chain a step further, which a single pass would cut short.
    for (int i = 0; i < 3; ++i) {
      if (panel && panel->recorder())
        panel->recorder()->queue().sync([] {});
      dispatch::RunLoop::main().drain();
    }
  }

  // The clock moves in the recorder's half-second steps.
  void record(double seconds) {
    // record(1.5) takes three steps, at t = 0, 0.5 and 1.0. The small margin keeps a rounding
    // remainder from adding a fourth.
    for (double t = 0; t < seconds - 1e-9; t += av::AudioRecorder::kBufferDuration) {
      advance(av::AudioRecorder::kBufferDuration);
      // Each buffer is handled completely before the clock moves on, so the panel sees the reports
      // one at a time.
      settle();
    }
  }

  // A tap on the main button whose permission answer (from the session's
  // thread) has reached the panel.
  void tapMain() {
    ASSERT_TRUE(ui::testing::tap(panel->playBtn()));
    // Read after the tap, which has already switched the state. An answer is due only if the tap
    // began a recording and the session offers the request; a tap that stops or plays has nothing
    // to wait for.
    const bool asking = panel->state() == State::kStateRecording &&
                        av::AudioSession::recordPermissionRequestOffered();
    if (asking) {
      // The three ways an answer shows: recording has begun, the panel has left the recording
      // state, or a refusal was reported. An error kept from an earlier step would end the wait at
      // once.
      ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
        return panel->recording() || panel->state() != State::kStateRecording || !errors.empty();
      }));
    }
    settle();
  }

  std::string mainImage() const {
    auto image = panel->playBtn()->backgroundImageForState(ui::kControlStateNormal);
    return image ? image->name() : "";
  }

  // The panel's analytics labels, in order.
  static std::vector<std::string> labels() {
    // Events of the whole test are gathered, so sent() tells that a label was logged at some
    // point, not that the last step logged it.
    std::vector<std::string> out;
    for (const auto& e : svc::Analytics::shared().events())
      if (e.eventId == MediaRecordView::kLabelModel && e.label)
        out.push_back(*e.label);
    return out;
  }
  static bool sent(const std::string& label) {
    for (const auto& l : labels())
      if (l == label)
        return true;
    return false;
  }
  static bool stored(const std::string& op) {
    // These are the entries kept for the next upload. An event sent at once does not appear here.
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = 0; i < logs.count(); ++i)
      if (logs.at(i)["op"].stringValue() == op)
        return true;
    return false;
  }
  static std::vector<std::string> errorHuds() {
    // Order and repeats are kept, so comparing with a one-element list also proves that the
    // message was shown just once.
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "error")
        out.push_back(e.text);
    return out;
  }
  // The app's toasts carry their text as the detail line.
  static bool toasted(const std::string& text) {
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && e.mode == "text" && e.detail == text)
        return true;
    return false;
  }

  std::shared_ptr<TMyPopAskView> dialog() const {
    return ui::testing::first<TMyPopAskView>(window);
  }

  std::string path0() const { return ns::AppHome::documents() + "/audio/subjectivityrecord0.mp3"; }

  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<MediaRecordView> panel;
  std::vector<std::vector<std::string>> confirmed;
  int cancels = 0;
  std::vector<ErrorReport> errors;
};

TEST_F(MediaRecordViewTest, PanelOpensIdleWithItsLayoutAndSlidesUpOverTheNavigationView) {
  open(1, 60);
  auto nav = root->navigationController();
  EXPECT_EQ(nav->view()->subviews().back(), panel);
  EXPECT_EQ(panel->frame(), ui::Screen::main().bounds());
  EXPECT_DOUBLE_EQ(panel->alpha(), 1);
  // The sheet is 305 points tall and ends at the screen's lower edge, so it starts at 667 - 305 =
  // 362. The frames further down are measured inside the sheet.
  EXPECT_EQ(panel->bottomView()->frame(), ui::Rect(0, 667 - 305, 375, 305));
  EXPECT_EQ(panel->state(), State::kStateIdle);
  EXPECT_EQ(panel->recordStateLabel()->text(), "点击开始录音");
  EXPECT_EQ(panel->timeLabel()->text(), "");
  EXPECT_EQ(panel->timeoutLabel()->text(), "最长录音1分钟");
  EXPECT_EQ(mainImage(), "TakeMedia.bundle/btn_record.png");
  EXPECT_TRUE(panel->animation1()->isHidden());
  EXPECT_TRUE(panel->reRecordBtn()->isHidden());
  EXPECT_EQ(panel->labelModel(), "recording_component");
  // The frames follow one another down the sheet.
  EXPECT_EQ(panel->animation1()->frame(), ui::Rect(87.5, 22, 65, 13));
  // The 60-point label is centred at (375 - 60) / 2 = 157.5. The animations keep 5 points away on
  // both sides: 87.5 + 65 + 5 = 157.5 and 157.5 + 60 + 5 = 222.5.
  EXPECT_EQ(panel->timeLabel()->frame(), ui::Rect(157.5, 17, 60, 25));
  EXPECT_EQ(panel->animation2()->frame(), ui::Rect(222.5, 22, 65, 13));
  EXPECT_EQ(panel->timeoutLabel()->frame(), ui::Rect(20, 47, 335, 20));
  EXPECT_EQ(panel->playBtn()->frame(), ui::Rect(131.5, 80, 112, 112));
  // Ten points below the main button: 80 + 112 + 10 = 202.
  EXPECT_EQ(panel->recordStateLabel()->frame(), ui::Rect(112.5, 202, 150, 20));
  EXPECT_EQ(panel->sureBtn()->frame(), ui::Rect(325, 0, 40, 40));
  // At y = 305 the button lies just below the sheet, where the bar waits until there is a
  // recording to act on.
  EXPECT_EQ(panel->doneBtn()->frame(), ui::Rect(371, 305, 155, 51));
  // The bundle's settings colour the top buttons.
  EXPECT_EQ(panel->deleteBtn()->titleColorForState(ui::kControlStateNormal),
            ui::Color::fromHex("ffffff"));
  EXPECT_EQ(panel->deleteBtn()->titleLabel()->font().pointSize(), 16);
  EXPECT_EQ(labels(), std::vector<std::string>{"record_add_begin"});
}

TEST_F(MediaRecordViewTest, LimitLineNamesMinutesAndSeconds) {
  // A part that is zero is left out, so 60 names only the minute, 45 only the seconds and 0
  // neither. Fractions are cut off, not rounded: 59.9 gives 59 seconds.
  struct Case {
    double maxtime;
    const char* line;
  } cases[] = {{90, "最长录音1分钟30秒"}, {60, "最长录音1分钟"}, {45, "最长录音45秒"},
               {0, "最长录音"}, {59.9, "最长录音59秒"}};
  open(0, 60);
  for (const auto& c : cases) {
    panel->setMaxtime(c.maxtime);
    EXPECT_EQ(panel->timeoutLabel()->text(), c.line) << c.maxtime;
  }
}

TEST_F(MediaRecordViewTest, PermissionAnswersDecideWhetherATapRecords) {
  {
    SCOPED_TRACE("the system's prompt: the first tap only returns to idle");
    av::Authorization::setMicrophone(av::AuthorizationStatus::NotDetermined);
    open(0, 60);
    // The prompt's answer is a yes, as the second tap shows by recording, but it does not start a
    // recording by itself.
    tapMain();
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
        [&] { return panel->state() == State::kStateIdle; }));
    EXPECT_FALSE(panel->recording());
    EXPECT_FALSE(panel->recorder());
    EXPECT_EQ(panel->recordStateLabel()->text(), "点击开始录音");
    EXPECT_EQ(mainImage(), "TakeMedia.bundle/btn_record.png");
    tapMain();
    EXPECT_TRUE(panel->recording());
    EXPECT_EQ(panel->state(), State::kStateRecording);
    EXPECT_EQ(panel->recordStateLabel()->text(), "点击停止录音");
    EXPECT_EQ(mainImage(), "TakeMedia.bundle/btn_record_stop.png");
    EXPECT_TRUE(panel->animation1()->isAnimating());
    // While recording neither top button takes a tap.
    EXPECT_FALSE(panel->deleteBtn()->isEnabled());
    EXPECT_FALSE(panel->sureBtn()->isEnabled());
    // The path is listed as soon as recording starts, so every way of giving a recording up has to
    // take it out again.
    EXPECT_EQ(panel->audioPathArr(), std::vector<std::string>{path0()});
    EXPECT_TRUE(sent("record_add_start"));
    EXPECT_TRUE(sent("record_begin"));
    EXPECT_TRUE(errors.empty());
    // Stops this recorder before the next block opens a new panel in place of this one.
    panel->recorder()->stop();
    settle();
  }
  {
    SCOPED_TRACE("refused");
    av::Authorization::setMicrophone(av::AuthorizationStatus::Denied);
    open(0, 60);
    ui::testing::clearHudHistory();
    // Tapped directly because this block waits for the error report itself, then settles so that
    // the message and the state have followed.
    ASSERT_TRUE(ui::testing::tap(panel->playBtn()));
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return !errors.empty(); }));
    settle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, 0);
    EXPECT_FALSE(errors[0].error);
    EXPECT_TRUE(toasted(MediaRecordView::kMicrophoneRefusedText));
    EXPECT_EQ(panel->state(), State::kStateIdle);
    EXPECT_TRUE(panel->animation1()->isHidden());
    EXPECT_FALSE(panel->recorder());
    // Sent at once, alone, so never stored for the next upload.
    EXPECT_TRUE(sent("error_device"));
    // One request holding a single record shows that the event travelled without the stored ones.
    ASSERT_TRUE(box->logServer().log().waitForCount(1, "/log"));
    const auto records = box->logServer().records(sandbox::LogServer::kNormalChannel);
    ASSERT_EQ(records.size(), 1u);
    const auto record = ns::JSON::parse(records[0]);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["module"], "recording_component");
    EXPECT_EQ((*record)["op"], "error_device");
    EXPECT_FALSE(stored("error_device"));
    EXPECT_TRUE(stored("record_add_begin"));
  }
  {
    SCOPED_TRACE("the session does not offer the request");
    av::Authorization::setMicrophone(av::AuthorizationStatus::Authorized);
    av::AudioSession::setRecordPermissionRequestOffered(false);
    open(0, 60);
    // The refusal above left a report behind, and this block has to prove that none is added.
    errors.clear();
    ASSERT_TRUE(ui::testing::tap(panel->playBtn()));
    settle();
    // Without a request there is neither a yes nor a no, so the panel falls back to idle without a
    // message or a report.
    EXPECT_EQ(panel->state(), State::kStateIdle);
    EXPECT_EQ(panel->recordStateLabel()->text(), "点击开始录音");
    EXPECT_FALSE(panel->recorder());
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(MediaRecordViewTest, PermissionAnswerComesOffTheCallersStackOnlyWhenOffered) {
  // The answer arrives on another thread, so the counter and the flag are atomic.
  std::atomic<int> calls{0};
  std::atomic<bool> onCaller{false};
  const auto caller = std::this_thread::get_id();
  av::Authorization::setMicrophone(av::AuthorizationStatus::Denied);
  GlobalUtils::getAVAudioSession([&](bool granted) {
    onCaller = std::this_thread::get_id() == caller;
    EXPECT_FALSE(granted);
    // Counted last, so that onCaller is already written when the main thread sees the count reach
    // 1.
    ++calls;
  });
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return calls.load() == 1; }));
  EXPECT_FALSE(onCaller.load());

  av::AudioSession::shared().reset();
  av::AudioSession::setRecordPermissionRequestOffered(false);
  GlobalUtils::getAVAudioSession([&](bool) { ++calls; });
  // Nothing is asked, so nothing can answer.
  EXPECT_TRUE(av::AudioSession::shared().calls().empty());
  // Still the one call from the first half: the second callback was dropped without an answer.
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(MediaRecordViewTest, RecordingStopsPlaysToItsEndAndIsConfirmed) {
  open(1, 60);
  tapMain();
  record(1.0);
  EXPECT_EQ(panel->timeLabel()->text(), "00:01");
  // While recording, the label cuts the time down to whole seconds: 2.5 s reads 00:02. At the end
  // of playback the same length is rounded up to 00:03.
  record(1.5);
  EXPECT_EQ(panel->timeLabel()->text(), "00:02");
  EXPECT_DOUBLE_EQ(panel->duration(), 2.5);

  // Counted before the tap, so that exactly one new animation can be pinned on the bar.
  const size_t animationsBefore = ui::testing::animationHistory().size();
  tapMain();
  EXPECT_EQ(panel->state(), State::kStateRecorded);
  EXPECT_EQ(panel->recordStateLabel()->text(), "点击播放录音");
  EXPECT_EQ(mainImage(), "TakeMedia.bundle/btn_playback.png");
  EXPECT_FALSE(panel->recording());
  EXPECT_TRUE(panel->deleteBtn()->isEnabled());
  EXPECT_TRUE(panel->sureBtn()->isEnabled());
  EXPECT_FALSE(panel->animation1()->isAnimating());
  EXPECT_FALSE(panel->mp3Writer());  // the recorder has stopped
  // The bar slides up from below the sheet.
  EXPECT_FALSE(panel->reRecordBtn()->isHidden());
  EXPECT_EQ(panel->reRecordBtn()->frame().origin.y, 239);
  EXPECT_EQ(panel->doneBtn()->frame().origin.y, 239);
  auto slides = ui::testing::animationHistory();
  ASSERT_EQ(slides.size(), animationsBefore + 1);
  EXPECT_DOUBLE_EQ(slides.back().duration, 0.4);

  // The file: MPEG-2.5 Layer III, mono, 8000 Hz, 32 kbit/s, as long as recorded.
  auto info = readMp3(path0());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, MPG123_2_5);
  EXPECT_EQ(info->layer, 3);
  EXPECT_EQ(info->channels, 1);
  EXPECT_EQ(info->rate, 8000);
  EXPECT_EQ(info->bitrate, 32);
  // A Layer III frame at this rate holds 576 samples, 0.072 s, and a file consists of whole
  // frames, so its length may differ by up to one.
  EXPECT_NEAR(info->seconds(), panel->duration(), 576.0 / 8000);

  // Playback: the tick shows the time each second, the end the length rounded up.
  tapMain();
  EXPECT_EQ(panel->state(), State::kStatePlaying);
  EXPECT_EQ(panel->recordStateLabel()->text(), "点击停止播放");
  EXPECT_EQ(panel->timeoutLabel()->text(), "");
  EXPECT_EQ(panel->timeLabel()->text(), "00:00");
  EXPECT_EQ(av::AudioSession::shared().category(), av::kAudioSessionCategoryPlayback);
  advance(1);
  EXPECT_EQ(panel->timeLabel()->text(), "00:01");
  advance(1);
  EXPECT_EQ(panel->timeLabel()->text(), "00:02");
  // Together with the two seconds before, this reaches 2.6 s, past the end of the 2.5 s recording.
  advance(0.6);
  EXPECT_EQ(panel->state(), State::kStatePlayStopped);
  EXPECT_EQ(panel->timeLabel()->text(), "00:03");
  // The tick must end with the sound, or it would go on writing times over the final length.
  EXPECT_FALSE(panel->timer()->isValid());
  EXPECT_TRUE(sent("record_add_play"));
  EXPECT_TRUE(sent("record_play"));

  // Played again and stopped by the parent.
  tapMain();
  EXPECT_EQ(panel->state(), State::kStatePlaying);
  advance(1);
  tapMain();
  EXPECT_EQ(panel->state(), State::kStatePlayStopped);
  // The first player() is the panel's MediaPlayer, the second the audio player it wraps.
  EXPECT_FALSE(panel->player()->player()->isPlaying());

  // "确定" lies past the screen's right edge as the panel lays it out (no
  // finger reaches it); "上传" runs the same confirmation.
  EXPECT_FALSE(
      ui::testing::reaches(panel->doneBtn(), ui::testing::middleInWindow(*panel->doneBtn())));
  ASSERT_TRUE(ui::testing::tap(panel->sureBtn()));
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(confirmed[0], std::vector<std::string>{path0()});
  EXPECT_EQ(panel->superview(), root->navigationController()->view());  // the opener closes it
  const auto all = labels();
  // Only the last two labels are compared, because the earlier steps of this test logged their
  // own.
  EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()),
            (std::vector<std::string>{"record_add_confirm", "record_add_success"}));
}

TEST_F(MediaRecordViewTest, RecordingsOutsideTheLimitsAreRefusedOrCut) {
  {
    SCOPED_TRACE("shorter than the shortest");
    open(2, 60);
    tapMain();
    record(1.0);
    // A plain tap, since tapMain() would settle the queues and skip the moment between the tap and
    // the recorder's stop.
    ASSERT_TRUE(ui::testing::tap(panel->playBtn()));
    // The play look first, without the bar...
    EXPECT_EQ(panel->state(), State::kStateRecorded);
    EXPECT_EQ(mainImage(), "TakeMedia.bundle/btn_playback.png");
    EXPECT_TRUE(panel->reRecordBtn()->isHidden());
    // ...then idle once the recorder has stopped.
    settle();
    EXPECT_EQ(panel->state(), State::kStateIdle);
    EXPECT_EQ(panel->timeLabel()->text(), "00:00");
    EXPECT_EQ(mainImage(), "TakeMedia.bundle/btn_record.png");
    EXPECT_EQ(panel->recordStateLabel()->text(), "点击开始录音");
    EXPECT_TRUE(toasted("录音时间过短，请重试"));
    // The short recording is forgotten by the panel, so a confirmation would have nothing to hand
    // over.
    EXPECT_TRUE(panel->audioPathArr().empty());
    EXPECT_TRUE(ns::FileManager::exists(path0()));  // the file stays
    EXPECT_TRUE(sent("record_time_short"));
  }
  // The length is checked as each half-second buffer is reported and must exceed the limit. A
  // limit of 0 is passed at 0.5 s; a limit of 1.0 is not passed by the report at exactly 1.0, so
  // recording ends at 1.5.
  struct Case {
    double maxtime;
    double stoppedAt;  // the first report past the limit
  } cases[] = {{0, 0.5}, {1.0, 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxtime);
    open(0, c.maxtime);
    tapMain();
    // No tap follows: the panel stops the recorder by itself on the report that passes the limit.
    record(c.stoppedAt);
    EXPECT_EQ(panel->state(), State::kStateRecorded);
    EXPECT_FALSE(panel->recording());
    EXPECT_FALSE(panel->recorder()->isRecording());
    EXPECT_EQ(panel->timeoutLabel()->text(), c.maxtime == 0 ? "录制已经超过" : "录制已经超过1秒");
    EXPECT_EQ(panel->timeoutLabel()->textColor(), ui::Color::redColor());
    EXPECT_FALSE(panel->reRecordBtn()->isHidden());
    EXPECT_TRUE(sent("record_time_long"));
    EXPECT_DOUBLE_EQ(panel->duration(), c.stoppedAt);
    // Still playable and confirmable.
    tapMain();
    EXPECT_EQ(panel->state(), State::kStatePlaying);
    EXPECT_TRUE(panel->player()->player()->isPlaying());
    // Confirming in the middle of playback has to silence the player as well as hand over the
    // path.
    panel->actionUpload();
    ASSERT_FALSE(confirmed.empty());
    // The last entry is taken because confirmed grows with each case.
    EXPECT_EQ(confirmed.back(), std::vector<std::string>{path0()});
    EXPECT_FALSE(panel->player()->player()->isPlaying());
  }
}

TEST_F(MediaRecordViewTest, SizeCapKeepsTheRecordingLookUntilATap) {
  open(1, 60);
  // About 2,000 bytes a buffer at 32 kbit/s: the third does not fit.
  panel->setMaxFileSize(5000);
  tapMain();
  // The clock runs for four buffers although the third already ends the recording, so the last
  // step shows that the stopped recorder stays stopped.
  record(2.0);
  // The duration is what a decoder plays of the whole frames that fit.
  EXPECT_NEAR(panel->duration(),
              av::AudioPlayer::decodedDuration(*ns::FileManager::read(path0())), 1.0 / 8000);
  // 5000 bytes at 4000 bytes a second hold at most 1.25 s, of which only whole frames count. The
  // two buffers that fit give about 1.0 s, hence the range.
  EXPECT_GT(panel->duration(), 0.9);
  EXPECT_LT(panel->duration(), 1.5);
  EXPECT_FALSE(panel->recorder()->isRecording());
  EXPECT_FALSE(panel->mp3Writer());
  // The flag and the state part company here: nothing is being recorded any more, yet the panel
  // keeps the recording look until somebody taps.
  EXPECT_FALSE(panel->recording());
  EXPECT_EQ(panel->state(), State::kStateRecording);
  EXPECT_EQ(panel->recordStateLabel()->text(), "点击停止录音");
  EXPECT_TRUE(panel->audioPathArr().size() == 1);
  EXPECT_LE(ns::FileManager::attributes(path0())->size, 5000u);
  // This tap finds the recorder already stopped, so it only moves the panel on to the recorded
  // state.
  tapMain();
  EXPECT_EQ(panel->state(), State::kStateRecorded);
  // The recording is as long as the writer's last report, so the bar shows.
  EXPECT_FALSE(panel->reRecordBtn()->isHidden());
  EXPECT_FALSE(toasted("录音时间过短，请重试"));
}

TEST_F(MediaRecordViewTest, ReRecordConfirmedRecordsAgainAtOnceUnderNumberZero) {
  open(0, 60);
  tapMain();
  record(1.0);
  tapMain();
  ASSERT_TRUE(ui::testing::tap(panel->reRecordBtn()));
  auto ask = dialog();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->detailLabel()->text(), "将不保存此录音，确定重新录制？");
  EXPECT_EQ(ask->titleLable()->text(), "");
  EXPECT_EQ(ask->titleLable()->numberOfLines(), 0);
  ask->confirmBtnClcik();
  // Confirming starts the recording without another tap, but the permission answer again comes
  // from another thread, so it has to be waited for.
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return panel->recording(); }));
  settle();
  EXPECT_EQ(panel->state(), State::kStateRecording);
  // The old entry is dropped before the new one is added, so the list does not grow and the
  // numbering starts again at 0, under the same path.
  EXPECT_EQ(panel->audioPathArr(), std::vector<std::string>{path0()});
  // The bar slides away and hides once down.
  EXPECT_EQ(panel->reRecordBtn()->frame().origin.y, 305);
  EXPECT_FALSE(panel->reRecordBtn()->isHidden());
  advance(0.4);
  EXPECT_TRUE(panel->reRecordBtn()->isHidden());
  EXPECT_TRUE(sent("record_add_restart"));
}

TEST_F(MediaRecordViewTest, CancelAsksOnlyOnceSomethingWasRecorded) {
  open(0, 60);
  ASSERT_TRUE(ui::testing::tap(panel->deleteBtn()));
  EXPECT_FALSE(dialog());
  EXPECT_EQ(cancels, 1);
  // The callback comes at once, but the panel leaves its parent only after sliding out.
  advance(MediaRecordView::kShowSeconds);
  EXPECT_FALSE(panel->superview());

  open(0, 60);
  // open() leaves the count from the first half standing.
  cancels = 0;
  tapMain();
  record(1.0);
  tapMain();
  ASSERT_TRUE(ui::testing::tap(panel->deleteBtn()));
  auto ask = dialog();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->detailLabel()->text(), "将不保存此录音，确定取消上传？");
  // Declining the question keeps the panel and its recording, so the button can ask again.
  ask->cancelBtnClick();
  EXPECT_EQ(cancels, 0);
  EXPECT_TRUE(panel->superview());
  ASSERT_TRUE(ui::testing::tap(panel->deleteBtn()));
  // The dialog is looked up anew, because the one held in ask has already been answered.
  dialog()->confirmBtnClcik();
  EXPECT_EQ(cancels, 1);
  advance(MediaRecordView::kShowSeconds);
  EXPECT_FALSE(panel->superview());
}

TEST_F(MediaRecordViewTest, ConfirmWithoutARecordingAsksForOne) {
  open(0, 60);
  ASSERT_TRUE(ui::testing::tap(panel->sureBtn()));
  // With nothing recorded the opener is not called at all; the user only sees the request for a
  // recording.
  EXPECT_TRUE(confirmed.empty());
  EXPECT_TRUE(toasted("请按要求添加录音"));
}

TEST_F(MediaRecordViewTest, RecorderFailureClosesThePanelAndIsReportedTwice) {
  open(0, 60);
  tapMain();
  const ns::Error failure = av::audioError(av::kAudioFileUnspecifiedError, "disk full");
  // The recorder exists only after the first tap, so the failure is planted here. The three
  // buffers recorded below reach past the two that still succeed.
  panel->recorder()->failAfterBuffers(2, failure);
  ui::testing::clearHudHistory();
  record(1.5);
  // One failure reaches the opener twice with the same kind and code, while the user sees a single
  // message. An opener that acts on the report has to bear the repeat.
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) {
    EXPECT_EQ(e.kind, 1);
    ASSERT_TRUE(e.error);
    EXPECT_EQ(e.error->code, av::kAudioFileUnspecifiedError);
  }
  EXPECT_EQ(errorHuds(), std::vector<std::string>{"录音失败"});
  EXPECT_EQ(panel->state(), State::kStateIdle);
  EXPECT_FALSE(panel->recording());
  EXPECT_TRUE(panel->audioPathArr().empty());
  advance(MediaRecordView::kShowSeconds);
  EXPECT_FALSE(panel->superview());
}

TEST_F(MediaRecordViewTest, DecodeErrorDuringPlaybackStopsTheTick) {
  open(0, 60);
  tapMain();
  // Three seconds put the error at 1.5 s in the middle of the sound, so the stop cannot be
  // mistaken for its natural end.
  record(3.0);
  tapMain();
  // The tap before ended the recording; this one starts playing it.
  tapMain();
  ASSERT_EQ(panel->state(), State::kStatePlaying);
  ui::testing::clearHudHistory();
  panel->player()->player()->simulateDecodeError(1.5);
  advance(1.5);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(errorHuds(), std::vector<std::string>{"播放失败"});
  EXPECT_EQ(panel->state(), State::kStatePlayStopped);
  EXPECT_FALSE(panel->timer()->isValid());
  EXPECT_FALSE(panel->animation1()->isAnimating());
}

TEST_F(MediaRecordViewTest, DismissWhileRecordingStopsTheRecorderAndForgetsTheRecording) {
  // With a shortest length of 2 s, the one second recorded would normally bring the message about
  // a short recording, so its absence below means something.
  open(2, 60);
  tapMain();
  record(1.0);
  // Keeps the recorder reachable after the panel has closed.
  auto recorder = panel->recorder();
  panel->dismiss();
  settle();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(panel->recording());
  EXPECT_TRUE(panel->audioPathArr().empty());
  // Nothing more reaches the closed panel: no message about a short recording.
  EXPECT_FALSE(toasted("录音时间过短，请重试"));
  // Two more seconds would bring four further buffers if the recorder were still running.
  const int64_t written = recorder->buffersWritten();
  advance(2);
  settle();
  EXPECT_EQ(recorder->buffersWritten(), written);
  EXPECT_FALSE(panel->superview());
}

// Builds on the panel's fixture for its tone source, audio session and clock, but opens no panel,
// which the fixture's TearDown allows for.
class MediaPlayerTest : public MediaRecordViewTest {
 protected:
  struct Listener : MediaPlayerDelegate {
    int finished = 0, errors = 0, stops = 0;
    void playFinished() override { ++finished; }
    void audioError() override { ++errors; }
    void audioUserStop() override { ++stops; }
  };
  std::shared_ptr<MediaPlayer> make() {
    auto p = std::make_shared<MediaPlayer>();
    p->setDelegate(listener);
    return p;
  }
  // Shared by the players that make() returns and owned by the fixture, so the counts add up over
  // a test.
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

TEST_F(MediaPlayerTest, MissingFilesAndStopsAreReportedOnce) {
  auto player = make();
  player->userStop();  // never played: still reported
  EXPECT_EQ(listener->stops, 1);
  player->playWithFile(dir_.string() + "/missing.mp3");
  EXPECT_EQ(listener->errors, 1);
  // A file that cannot be opened leaves no player behind, so callers have to check before using
  // it.
  EXPECT_FALSE(player->player());
  // Bytes that are no MP3 are refused the same way.
  ns::FileManager::writeAtomically(dir_.string() + "/text.mp3", std::string("not audio"));
  player->playWithFile(dir_.string() + "/text.mp3");
  EXPECT_EQ(listener->errors, 2);
  // A failure is reported as an error only, never also as an end of playback.
  EXPECT_EQ(listener->finished, 0);
}

TEST_F(MediaPlayerTest, ANewFileDropsTheOldPlayerFirstAndTheEndIsReported) {
  const std::string file = dir_.string() + "/voice.mp3";
  writeMp3(file, 4);
  auto player = make();
  player->playWithFile(file);
  // A weak pointer watches the player without keeping it alive; a shared one would make the expiry
  // check below fail.
  std::weak_ptr<av::AudioPlayer> first = player->player();
  ASSERT_TRUE(first.lock());
  EXPECT_TRUE(first.lock()->isPlaying());
  EXPECT_NEAR(first.lock()->duration(), 2.0, 576.0 / 8000);
  player->playWithFile(dir_.string() + "/missing.mp3");
  EXPECT_TRUE(first.expired());  // gone although nothing replaced it
  EXPECT_FALSE(player->player());

  player->playWithFile(file);
  ASSERT_TRUE(player->player());
  // The four buffers last 2.0 s and a frame of 0.072 s may be added, so 2.1 s is past the end.
  advance(2.1);
  EXPECT_EQ(listener->finished, 1);

  // This way of creating a player loads the file but leaves it silent until play() is called.
  auto prepared = MediaPlayer::initWithPath(file);
  ASSERT_TRUE(prepared->player());
  EXPECT_FALSE(prepared->player()->isPlaying());
  EXPECT_TRUE(prepared->play());
  // A missing file still yields an object; the failure shows only in what play() returns.
  EXPECT_FALSE(MediaPlayer::initWithPath(dir_.string() + "/missing.mp3")->play());
}
