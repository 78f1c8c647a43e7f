// The recorder: buffers of 0.5 s on its own queue as the virtual clock
// moves, its stop from any thread, and failures reaching the delegate and
// then the error handler.

#include "platform/av/AudioRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/av/AudioError.h"
#include "platform/av/Mp3FileWriter.h"
#include "platform/av/PcmSource.h"
#include "platform/av/WavFile.h"
#include "tests/platform/av/AudioFixture.h"

namespace {

using av::AudioRecorder;

// A writer that keeps what it was given and where: the recorder's side of
// the contract, without an encoder in the way.
struct ProbeWriter : av::AudioFileWriter {
  // The samples are copied, so a test can look at them after the write call has returned.
  struct Buffer {
    std::vector<int16_t> samples;
    double startTime;
    bool onRecorderQueue;
    double clockAt;
  };
  // Guards the records, which are written on the recorder's queue. Tests read them without the
  // lock, so they first call settle or stop to let that work finish.
  std::mutex mu;
  int starts = 0, finishes = 0;
  std::vector<Buffer> buffers;
  std::function<void(AudioRecorder&)> onWrite;
  // Clock time at construction; clockAt counts from here, so build the probe just before the
  // recording starts.
  dispatch::Clock::TimePoint t0 = dispatch::Clock::now();

  std::optional<ns::Error> startWriting(AudioRecorder&) override {
    std::lock_guard lk(mu);
    ++starts;
    return std::nullopt;
  }
  std::optional<ns::Error> writeBuffer(AudioRecorder& r, const av::AudioBuffer& b) override {
    {
      std::lock_guard lk(mu);
      buffers.push_back({{b.samples.begin(), b.samples.end()},
                         b.startTime,
                         r.queue().isCurrent(),
                         std::chrono::duration<double>(dispatch::Clock::now() - t0).count()});
    }
    // Called after the lock is released. The hook may stop the recorder, and if that led to
    // finishWriting on this same thread, locking the mutex a second time would hang.
    if (onWrite)
      onWrite(r);
    return std::nullopt;
  }
  std::optional<ns::Error> finishWriting(AudioRecorder&) override {
    std::lock_guard lk(mu);
    ++finishes;
    return std::nullopt;
  }
};

// Hears the delegate's error call, then the handlers, in order.
struct Listener : av::AudioRecorderDelegate {
  std::mutex mu;
  std::vector<std::string> events;  // "delegate", "error", "stopped"
  std::vector<ns::Error> errors;
  // One entry per event, in step with events. The errors list is shorter whenever a "stopped" is
  // noted, so its indexes need not match.
  std::vector<bool> onQueue;
  // Does not own the recorder, which therefore has to be alive whenever an event is noted.
  AudioRecorder* recorder = nullptr;

  void note(const std::string& what, const ns::Error* e) {
    std::lock_guard lk(mu);
    events.push_back(what);
    if (e)
      errors.push_back(*e);
    onQueue.push_back(recorder && recorder->queue().isCurrent());
  }
  void audioRecorderDidFail(AudioRecorder&, const ns::Error& e) override { note("delegate", &e); }
  // Takes the listener's own shared pointer because the handlers need a weak one. They do not keep
  // the listener alive, and a call that comes after it is gone does nothing. Attach before start,
  // or early events are missed.
  void attach(const std::shared_ptr<Listener>& self, AudioRecorder& r) {
    recorder = &r;
    r.setDelegate(self);
    std::weak_ptr<Listener> weak = self;
    r.setStoppedHandler([weak] {
      if (auto l = weak.lock())
        l->note("stopped", nullptr);
    });
    r.setErrorHandler([weak](const ns::Error& e) {
      if (auto l = weak.lock())
        l->note("error", &e);
    });
  }
};

class AudioRecorderTest : public AudioFixture {
 protected:
  // Each call puts a new listener in listener_, so check one recorder's events before making the
  // next. Without a source the recorder keeps its default one, and a null writer is passed on as
  // it is.
  std::shared_ptr<AudioRecorder> make(std::shared_ptr<av::AudioFileWriter> writer,
                                      std::shared_ptr<av::PcmSource> source = nullptr) {
    auto r = AudioRecorder::create();
    listener_ = std::make_shared<Listener>();
    listener_->attach(listener_, *r);
    r->setFileWriter(std::move(writer));
    if (source)
      r->setSource(std::move(source));
    return r;
  }
  std::shared_ptr<Listener> listener_;
};

// Below 30000 a sample's value is its own index, so a value shows where in the source it came
// from. The remainder keeps longer ramps within int16_t.
std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(i % 30000);
  return v;
}

TEST_F(AudioRecorderTest, BuffersOfHalfASecondArriveOnTheRecordersQueueAsTheClockMoves) {
  auto probe = std::make_shared<ProbeWriter>();
  // 10000 samples fill two and a half buffers of 4000, so the source runs out inside the third.
  auto r = make(probe, av::PcmSource::samples(ramp(10000)));
  ASSERT_TRUE(r->start());
  EXPECT_TRUE(r->isRecording());
  settle(*r);
  EXPECT_EQ(probe->starts, 1);  // the writer starts with the recording, before any buffer

  // Just before the first half second is full: nothing may be written yet. The 0.01 s that follows
  // completes it.
  advance(0.49);
  settle(*r);
  EXPECT_TRUE(probe->buffers.empty());
  advance(0.01);
  settle(*r);
  ASSERT_EQ(probe->buffers.size(), 1u);
  // One step over two due times has to give two separate buffers, not one long one.
  advance(1.0);
  settle(*r);
  ASSERT_EQ(probe->buffers.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const auto& b = probe->buffers[k];
    // Half a second at 8000 Hz is 4000 samples. Buffer k starts at 0.5 * k seconds and may not
    // arrive before its end at 0.5 * (k + 1); the 1e-9 allows for rounding.
    EXPECT_EQ(b.samples.size(), 4000u);
    EXPECT_DOUBLE_EQ(b.startTime, 0.5 * static_cast<double>(k));
    EXPECT_TRUE(b.onRecorderQueue);
    EXPECT_GE(b.clockAt, 0.5 * static_cast<double>(k + 1) - 1e-9);
  }
  // The source runs on across buffers, then falls silent.
  EXPECT_EQ(probe->buffers[1].samples[0], 4000);
  // The third buffer holds source samples 8000 to 11999. Its index 1999 is sample 9999, the last
  // of the ramp, and silence starts at index 2000.
  EXPECT_EQ(probe->buffers[2].samples[1999], 9999);
  EXPECT_EQ(probe->buffers[2].samples[2000], 0);
  EXPECT_EQ(r->buffersWritten(), 3);

  // A stop as soon as the clock has moved still gets the buffer that was due.
  advance(0.5);
  // Deliberately no settle before this: the fourth buffer may still be waiting on the queue, and
  // stop has to let it through.
  r->stop();
  EXPECT_FALSE(r->isRecording());
  r->stop();  // harmless
  advance(2);
  settle(*r);
  r->stop();
  EXPECT_EQ(probe->buffers.size(), 4u);
  // Three calls to stop, yet the writer is closed once and the handler heard once.
  EXPECT_EQ(probe->finishes, 1);
  EXPECT_EQ(listener_->events, std::vector<std::string>{"stopped"});
  EXPECT_EQ(listener_->onQueue, std::vector<bool>{true});
  EXPECT_FALSE(r->start());  // one recording per recorder
}

TEST_F(AudioRecorderTest, NoBufferIsWrittenOnceStopHasReturnedWhoeverStops) {
  enum class From { Main, Worker, RecorderQueue };
  for (From from : {From::Main, From::Worker, From::RecorderQueue}) {
    SCOPED_TRACE(static_cast<int>(from));
    auto probe = std::make_shared<ProbeWriter>();
    auto r = make(probe, av::PcmSource::silence());
    if (from == From::RecorderQueue) {
      // buffersWritten does not yet include the buffer being written, so it reads 0 during the
      // first write and 2 during the third.
      probe->onWrite = [](AudioRecorder& rec) {
        if (rec.buffersWritten() == 2)  // the third buffer's write stops
          rec.stop();
      };
    }
    ASSERT_TRUE(r->start());
    // Buffers pour in from another thread while the stop comes.
    std::atomic<bool> pumping{true};
    // Runs beside the clock and the stopping thread, so that a stop can meet a buffer at any stage
    // of its way.
    std::thread pump([&] {
      while (pumping)
        r->pumpBuffers(1);
    });
    // Waits until the recording is well under way, so the stop does not come before the first
    // buffers.
    while (r->buffersWritten() < 3)
      std::this_thread::yield();
    // Stays at -1 when the hook does the stopping, since no count is taken there.
    int64_t atStop = -1;
    if (from == From::Main) {
      r->stop();
      atStop = r->buffersWritten();
    } else if (from == From::Worker) {
      // Waiting on the future makes the worker's write to atStop visible here before it is read.
      std::async(std::launch::async, [&] {
        r->stop();
        atStop = r->buffersWritten();
      }).wait();
    }
    // Returns at once where stop was called above. With the hook, the stop happens on the
    // recorder's queue and this thread has to wait for it.
    while (r->isRecording())
      std::this_thread::yield();
    // The buffer whose write called stop still counts, which makes three.
    if (atStop < 0)
      atStop = 3;
    // Tries both ways of getting more buffers, the clock and a direct pump, while the other thread
    // is still pumping.
    advance(3);
    r->pumpBuffers(4);
    pumping = false;
    // The thread uses the recorder and the local flag, so it must end before they go out of scope.
    // The settle after it lets queued work finish before the counts are read.
    pump.join();
    settle(*r);
    EXPECT_EQ(r->buffersWritten(), atStop);
    EXPECT_EQ(static_cast<int64_t>(probe->buffers.size()), atStop);
    EXPECT_EQ(probe->finishes, 1);
    EXPECT_EQ(listener_->events, std::vector<std::string>{"stopped"});
  }
}

TEST_F(AudioRecorderTest, AnErrorAfterKBuffersReachesTheDelegateThenTheErrorHandler) {
  const ns::Error injected("test", 42);
  // 0 fails on the very first buffer; 2 lets two through and fails on the third.
  for (int64_t k : {0, 2}) {
    SCOPED_TRACE(k);
    auto probe = std::make_shared<ProbeWriter>();
    auto r = make(probe, av::PcmSource::silence());
    r->failAfterBuffers(k, injected);
    ASSERT_TRUE(r->start());
    // Brings the clock to the last good buffer: for 2, one second. The recording is still running
    // there, and the next half second sets off the error.
    advance(0.5 * static_cast<double>(k));
    settle(*r);
    EXPECT_TRUE(r->isRecording());
    advance(0.5);
    settle(*r);
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(r->buffersWritten(), k);
    EXPECT_EQ(listener_->events, (std::vector<std::string>{"delegate", "error"}));
    EXPECT_EQ(listener_->errors, (std::vector<ns::Error>{injected, injected}));
    EXPECT_EQ(listener_->onQueue, (std::vector<bool>{true, true}));
    EXPECT_EQ(probe->finishes, 1);  // what was written is closed
    // Nothing more: no buffer, no stopped handler after a later stop.
    r->stop();
    advance(2);
    settle(*r);
    EXPECT_EQ(probe->buffers.size(), static_cast<size_t>(k));
    EXPECT_EQ(listener_->events.size(), 2u);
  }
}

TEST_F(AudioRecorderTest, WriterFailuresEndTheRecordingThroughTheErrorHandler) {
  struct Case {
    std::string file;
    int64_t buffersBeforeFailure;
  };
  // A folder that does not exist fails at the start; a full disk at the
  // first buffer (each buffer is flushed).
  for (const Case& c : {Case{path("missing/voice.mp3"), 0}, Case{"/dev/full", 0}}) {
    SCOPED_TRACE(c.file);
    auto writer = std::make_shared<av::Mp3FileWriter>();
    writer->setFilePath(c.file);
    auto r = make(writer, av::PcmSource::sine(440));
    // Start succeeds even for the missing folder. The writer is opened on the recorder's queue, so
    // its failure arrives through the delegate and the handler, not through this result.
    ASSERT_TRUE(r->start());
    // Time for four buffers, though the recording ends at the first failure. A buffer whose write
    // fails is not counted, so both cases stay at 0.
    advance(2);
    settle(*r);
    EXPECT_FALSE(r->isRecording());
    EXPECT_EQ(r->buffersWritten(), c.buffersBeforeFailure);
    ASSERT_EQ(listener_->events, (std::vector<std::string>{"delegate", "error"}));
    EXPECT_EQ(listener_->errors[0], listener_->errors[1]);
    EXPECT_EQ(listener_->errors[0].domain, av::kOSStatusErrorDomain);
    EXPECT_EQ(listener_->errors[0].code, av::kAudioFileUnspecifiedError);
  }
}

TEST_F(AudioRecorderTest, RefusedMicrophoneFailsTheStart) {
  av::Authorization::setMicrophone(av::AuthorizationStatus::Denied);
  auto probe = std::make_shared<ProbeWriter>();
  auto r = make(probe);
  EXPECT_FALSE(r->start());
  // Start has already answered false, but the error calls are made on the recorder's queue and
  // need this wait.
  settle(*r);
  EXPECT_EQ(listener_->events, (std::vector<std::string>{"delegate", "error"}));
  EXPECT_EQ(listener_->errors[0].code, av::kAudioFilePermissionsError);
  advance(1);
  settle(*r);
  EXPECT_EQ(probe->starts, 0);
  EXPECT_TRUE(probe->buffers.empty());
  // Comes last because make replaces the listener checked above.
  EXPECT_FALSE(make(nullptr)->start());  // no writer: nothing to record into
}

TEST_F(AudioRecorderTest, SourcesTheToneByDefaultOrWhatTestsChoose) {
  // Records a single buffer by pumping, without moving the clock. No settle is needed: once stop
  // has returned, the probe is complete. If no buffer came, at(0) throws and the test fails.
  auto firstBuffer = [this](std::shared_ptr<av::PcmSource> source) {
    auto probe = std::make_shared<ProbeWriter>();
    auto r = make(probe, std::move(source));
    r->start();
    r->pumpBuffers(1);
    r->stop();
    return probe->buffers.at(0).samples;
  };
  EXPECT_NEAR(toneFrequency(firstBuffer(nullptr), 8000), 440, 2);
  // Takes a function that makes a source, and applies to recorders made later without one of their
  // own. The fixture's TearDown removes it again.
  AudioRecorder::setDefaultSource([] { return av::PcmSource::silence(); });
  EXPECT_EQ(firstBuffer(nullptr), std::vector<int16_t>(4000, 0));
  EXPECT_NEAR(toneFrequency(firstBuffer(av::PcmSource::sine(1000)), 8000), 1000, 2);

  // A WAV file at the recorder's rate plays through; other files are refused.
  std::vector<int16_t> voice = ramp(6000);
  ASSERT_FALSE(av::WavFile::write(path("voice.wav"), voice, 8000));
  auto wav = av::PcmSource::wavFile(path("voice.wav"));
  ASSERT_TRUE(wav.ok()) << wav.error().localizedDescription();
  // The file holds 6000 samples and one buffer takes 4000, so the first two thirds are compared.
  EXPECT_EQ(firstBuffer(*wav), std::vector<int16_t>(voice.begin(), voice.begin() + 4000));
  ASSERT_FALSE(av::WavFile::write(path("wide.wav"), voice, 16000));
  EXPECT_FALSE(av::PcmSource::wavFile(path("wide.wav")).ok());
  EXPECT_FALSE(av::PcmSource::wavFile(path("none.wav")).ok());
}

TEST(WavFileTest, ReadsPcmAndRefusesEverythingElse) {
  // Both ends of the 16-bit range are included, to catch a sign or clipping mistake.
  const std::vector<int16_t> mono = {1, -2, 3, 32767, -32768};
  auto back = av::WavFile::parse(av::WavFile::encode(mono, 8000));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->samples, mono);
  EXPECT_EQ(back->sampleRate, 8000);

  // Stereo is mixed down; an odd-sized chunk before the data is skipped
  // with its pad byte.
  ns::Data stereo = av::WavFile::encode(std::vector<int16_t>{100, 300, -50, -150}, 8000);
  // encode writes a mono header, so the channel count at byte 22 is changed by hand. The four
  // samples then pair up as left and right: (100 + 300) / 2 = 200 and (-50 - 150) / 2 = -100.
  stereo[22] = 2;  // channels
  // Byte 36 is where the data chunk begins: 12 bytes of RIFF header, 8 of chunk header, 16 of
  // format. The new chunk is 4 + 4 + 3 bytes and one of padding; the length 12 is given because
  // the text contains zero bytes.
  stereo.insert(36, std::string("LIST\x03\x00\x00\x00xyz\x00", 12));
  back = av::WavFile::parse(stereo);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_EQ(back->samples, (std::vector<int16_t>{200, -100}));

  const ns::Data good = av::WavFile::encode(mono, 8000);
  // Starts from a fresh copy of the good file each time, so a refusal comes down to that one byte.
  auto with = [&](size_t at, char byte) {
    ns::Data d = good;
    d[at] = byte;
    return d;
  };
  // After the empty and shortened files come single wrong fields: format tag 3 instead of PCM, 8
  // bits a sample, no channels, a data size of 127 where 10 bytes follow, and a format chunk of 2
  // bytes, too short for its fields.
  for (const ns::Data& bad : {ns::Data(), ns::Data("RIFF"), good.substr(0, 30), with(20, 3),
                              with(34, 8), with(22, 0), with(40, '\x7f'), with(16, '\x02')}) {
    EXPECT_FALSE(av::WavFile::parse(bad).ok()) << bad.size();
  }
}

}  // namespace
