// The MP3 writer behind the recorder: the file libmpg123 reads back, the
// recorded-seconds observation and the limits that stop the recorder on the
// main queue.

#include "platform/av/Mp3FileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/av/AudioPlayer.h"
#include "platform/av/PcmSource.h"
#include "platform/foundation/FileManager.h"
#include "tests/platform/av/AudioFixture.h"

namespace {

using av::AudioRecorder;
using av::Mp3FileWriter;

class Mp3FileWriterTest : public AudioFixture {
 protected:
  std::shared_ptr<AudioRecorder> record(const std::shared_ptr<Mp3FileWriter>& writer) {
    auto r = AudioRecorder::create();
    r->setSource(av::PcmSource::sine(440));
    r->setFileWriter(writer);
    r->setStoppedHandler([this] { ++stopped_; });
    return r;
  }
  std::atomic<int> stopped_{0};
};

TEST_F(Mp3FileWriterTest, ThreeSecondsOfSineReadBackAsMpeg25LayerIIIMonoAt32k) {
  auto writer = std::make_shared<Mp3FileWriter>();
  writer->setFilePath(path("subjectivityrecord0.mp3"));
  EXPECT_EQ(writer->maxDuration(), std::numeric_limits<double>::infinity());
  struct Change {
    double now, before;
    bool onQueue;
  };
  std::vector<Change> changes;
  auto r = record(writer);
  writer->addRecordedSecondsObserver([&changes, rec = r.get()](double now, double before) {
    changes.push_back({now, before, rec->queue().isCurrent()});
  });
  ASSERT_TRUE(r->start());
  settle(*r);
  EXPECT_TRUE(std::filesystem::exists(path("subjectivityrecord0.mp3")));  // made at the start

  advance(3.0);
  r->stop();
  settle(*r);
  ASSERT_EQ(stopped_, 1);
  EXPECT_EQ(writer->recordedSeconds(), 3.0);
  ASSERT_EQ(changes.size(), 6u);
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].before, 0.5 * static_cast<double>(i));
    EXPECT_EQ(changes[i].now, 0.5 * static_cast<double>(i + 1));
    EXPECT_TRUE(changes[i].onQueue);
  }

  auto info = readMp3(writer->filePath());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->version, MPG123_2_5);
  EXPECT_EQ(info->layer, 3);
  // Mode value 1 (joint stereo) with one channel: the channel count wins.
  EXPECT_EQ(info->mode, MPG123_M_MONO);
  EXPECT_EQ(info->channels, 1);
  EXPECT_EQ(info->rate, 8000);
  EXPECT_EQ(info->bitrate, 32);
  const double frame = 576.0 / 8000;
  EXPECT_NEAR(info->seconds(), 3.0, frame);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(writer->filePath())),
            writer->fileSize());
  EXPECT_NEAR(av::AudioPlayer::decodedDuration(*ns::FileManager::read(writer->filePath())), 3.0,
              frame);
}

TEST_F(Mp3FileWriterTest, LimitsStopTheRecorderOnTheMainQueue) {
  struct Case {
    const char* name;
    int64_t maxSize;
    double maxDuration;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {Case{"size", 5000, inf}, Case{"duration", 1LL << 40, 1.0}}) {
    SCOPED_TRACE(c.name);
    stopped_ = 0;
    auto writer = std::make_shared<Mp3FileWriter>();
    writer->setFilePath(path(std::string(c.name) + ".mp3"));
    writer->setMaxFileSize(c.maxSize);
    writer->setMaxDuration(c.maxDuration);
    auto r = record(writer);
    ASSERT_TRUE(r->start());
    // Buffers come without the main queue turning: the writer's stop waits
    // there, and later buffers are not written meanwhile.
    double last = -1;
    for (int i = 0; i < 20 && writer->recordedSeconds() != last; ++i) {
      last = writer->recordedSeconds();
      r->pumpBuffers(1);
    }
    r->pumpBuffers(3);
    EXPECT_TRUE(r->isRecording());
    EXPECT_EQ(writer->recordedSeconds(), last);
    EXPECT_EQ(r->buffersWritten() * 0.5, last + 2.0);  // buffers pumped past the limit
    EXPECT_LE(writer->fileSize(), c.maxSize);
    if (c.maxDuration != inf) {
      EXPECT_EQ(last, c.maxDuration);
    }

    dispatch::RunLoop::main().drain();
    EXPECT_FALSE(r->isRecording());
    settle(*r);
    EXPECT_EQ(stopped_, 1);
    // The file stays within its cap and still plays.
    EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(writer->filePath())), c.maxSize);
    auto info = readMp3(writer->filePath());
    ASSERT_TRUE(info);
    EXPECT_GT(info->seconds(), last - 0.5);
    EXPECT_NE(av::AudioPlayer::withContentsOfFile(writer->filePath()), nullptr);
  }
}

}  // namespace
