// The MP3 writer behind the recorder: the file libmpg123 reads back, the
// recorded-seconds observation and the limits that stop the recorder on the
// main queue.

#include "platform/av/Mp3FileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

#include "platform/av/AudioPlayer.h"
#include "platform/av/PcmSource.h"
#include "platform/foundation/FileManager.h"
#include "tests/platform/av/AudioFixture.h"
#include "tests/support/ChildProcess.h"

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
    last = writer->recordedSeconds();
    const int64_t pumped = r->buffersWritten();
    r->pumpBuffers(3);
    EXPECT_TRUE(r->isRecording());
    EXPECT_EQ(writer->recordedSeconds(), last);
    EXPECT_EQ(r->buffersWritten(), pumped + 3);  // buffers pumped past the limit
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

// A recording stopped by the size limit: every byte belongs to a whole
// frame, the info frame counts what the file holds, and the recorded seconds
// are what a decoder plays. LAME's output per buffer does not end on a frame
// boundary, so any limit cuts inside a frame; a 320 KiB one keeps the run
// short (the voice panel's is 10 MiB).
TEST_F(Mp3FileWriterTest, SizeLimitKeepsWholeFramesCountedByTheInfoFrame) {
  constexpr int64_t kLimit = 10485760 / 32;
  constexpr int64_t kFrame = 288;  // 32 kbit/s at 8000 Hz, MPEG-2.5 Layer III
  auto writer = std::make_shared<Mp3FileWriter>();
  writer->setFilePath(path("subjectivityrecord0.mp3"));
  writer->setMaxFileSize(kLimit);
  auto r = record(writer);
  ASSERT_TRUE(r->start());
  double last = -1;
  for (int i = 0; i < 1000 && writer->recordedSeconds() != last; ++i) {
    last = writer->recordedSeconds();
    r->pumpBuffers(10);
  }
  dispatch::RunLoop::main().drain();
  settle(*r);
  ASSERT_EQ(stopped_, 1);

  const std::string file = writer->filePath();
  const auto bytes = *ns::FileManager::read(file);
  const int64_t size = static_cast<int64_t>(bytes.size());
  EXPECT_EQ(size, writer->fileSize());
  EXPECT_LE(size, kLimit);
  EXPECT_GT(size, kLimit - kFrame);  // the last whole frame that fits
  ASSERT_EQ(size % kFrame, 0);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (int64_t at = 0; at < size; at += kFrame)
    ASSERT_TRUE(p[at] == 0xFF && (p[at + 1] & 0xE0) == 0xE0) << "no frame at " << at;

  // The info frame: "Info", flags, frame count (the audio frames after it)
  // and byte count (the whole file).
  const std::string_view head(bytes.data(), kFrame);
  const size_t info = head.find("Info");
  ASSERT_NE(info, std::string_view::npos);
  auto be32 = [&](size_t at) {
    return (int64_t(p[at]) << 24) | (int64_t(p[at + 1]) << 16) | (int64_t(p[at + 2]) << 8) |
           int64_t(p[at + 3]);
  };
  EXPECT_EQ(be32(info + 8), size / kFrame - 1);
  EXPECT_EQ(be32(info + 12), size);

  // What a decoder plays is what the writer reported.
  auto decoded = readMp3(file);
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(decoded->seconds(), writer->recordedSeconds(), 1.0 / 8000);
  EXPECT_NEAR(av::AudioPlayer::decodedDuration(bytes), writer->recordedSeconds(), 1.0 / 8000);

  // The mpg123 program reads the file to its end without a complaint.
  if (std::filesystem::exists("/usr/bin/mpg123")) {
    const std::string printed = path("mpg123.txt");
    ovtest::Program mpg123("/usr/bin/mpg123", {"-t", file}, {printed, printed});
    ASSERT_TRUE(mpg123.started());
    EXPECT_EQ(mpg123.exitCodeWithin(ovtest::kFarLimit), 0);
    const auto out = ns::FileManager::read(printed).value_or("");
    for (const char* word : {"rror", "arning", "Can't", "ignored"})
      EXPECT_EQ(out.find(word), std::string::npos) << out;
  }
}

}  // namespace
