// The audio session stand-in: output volume and the record-permission request
// with the thread its answer comes on.

#include "platform/av/AudioSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "platform/av/Authorization.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/Eventually.h"

namespace {

using av::AudioSession;
using av::AuthorizationStatus;
using av::RecordPermission;

class AudioSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioSession::shared().reset();
    av::Authorization::reset();
  }
  void TearDown() override {
    AudioSession::shared().reset();
    av::Authorization::reset();
  }

  struct Answer {
    bool granted;
    std::thread::id thread;
  };
  // Asks for the microphone from the calling thread and waits (real time,
  // bounded) for the answer.
  static std::optional<Answer> request() {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    AudioSession::shared().requestRecordPermission([promise](bool granted) {
      promise->set_value({granted, std::this_thread::get_id()});
    });
    if (future.wait_for(ovtest::kFarLimit) != std::future_status::ready)
      return std::nullopt;
    return future.get();
  }
};

TEST_F(AudioSessionTest, OutputVolumeIsReadBackWithinZeroToOne) {
  auto& s = AudioSession::shared();
  EXPECT_EQ(s.outputVolume(), 1.0);
  for (auto [set, read] : {std::pair{0.25, 0.25}, {0.0, 0.0}, {1.7, 1.0}, {-0.5, 0.0}}) {
    s.setOutputVolume(set);
    EXPECT_EQ(s.outputVolume(), read) << set;
  }
  EXPECT_EQ(s.calls().front(), "volume:0.25");
  s.reset();
  EXPECT_EQ(s.outputVolume(), 1.0);
}

TEST_F(AudioSessionTest, PermissionFollowsTheMicrophoneAndAnswersOnAWorkerThread) {
  struct Case {
    AuthorizationStatus status;
    RecordPermission before;
    bool granted;
    RecordPermission after;
  };
  const Case cases[] = {
      {AuthorizationStatus::Authorized, RecordPermission::Granted, true, RecordPermission::Granted},
      {AuthorizationStatus::Denied, RecordPermission::Denied, false, RecordPermission::Denied},
      {AuthorizationStatus::Restricted, RecordPermission::Denied, false, RecordPermission::Denied},
      // The prompt is answered "allow" and remembered.
      {AuthorizationStatus::NotDetermined, RecordPermission::Undetermined, true,
       RecordPermission::Granted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    av::Authorization::setMicrophone(c.status);
    auto& s = AudioSession::shared();
    EXPECT_EQ(s.recordPermission(), c.before);
    auto answer = request();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->granted, c.granted);
    EXPECT_NE(answer->thread, std::this_thread::get_id());
    EXPECT_EQ(s.recordPermission(), c.after);
    // Asked again: the same answer, the status unchanged.
    answer = request();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->granted, c.granted);
  }
  EXPECT_EQ(av::Authorization::microphone(), AuthorizationStatus::Authorized);
}

TEST_F(AudioSessionTest, AnswerNeverRunsOnTheCallersStackEvenFromAWorker) {
  av::Authorization::setMicrophone(AuthorizationStatus::Authorized);
  // The caller is itself a worker that holds its thread until the answer
  // comes, so the answer must use another thread.
  std::promise<std::pair<std::thread::id, std::optional<Answer>>> outer;
  auto result = outer.get_future();
  dispatch::Queue::global().async([&outer] {
    outer.set_value({std::this_thread::get_id(), request()});
  });
  ASSERT_EQ(result.wait_for(ovtest::kFarLimit), std::future_status::ready);
  auto [caller, answer] = result.get();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->granted);
  EXPECT_NE(answer->thread, caller);
}

TEST_F(AudioSessionTest, RequestNotOfferedNeverCallsTheBlock) {
  av::Authorization::setMicrophone(AuthorizationStatus::Authorized);
  AudioSession::setRecordPermissionRequestOffered(false);
  std::atomic<int> called{0};
  AudioSession::shared().requestRecordPermission([&called](bool) { ++called; });
  // A later, offered request is answered; the first one still is not.
  AudioSession::setRecordPermissionRequestOffered(true);
  ASSERT_TRUE(request());
  EXPECT_EQ(called.load(), 0);
  EXPECT_EQ(AudioSession::shared().calls(),
            (std::vector<std::string>{"requestRecordPermission", "requestRecordPermission"}));
  // Not offered, the prompt is never shown, so nothing is remembered.
  av::Authorization::setMicrophone(AuthorizationStatus::NotDetermined);
  AudioSession::setRecordPermissionRequestOffered(false);
  AudioSession::shared().requestRecordPermission([&called](bool) { ++called; });
  EXPECT_EQ(av::Authorization::microphone(), AuthorizationStatus::NotDetermined);
  AudioSession::shared().reset();
  EXPECT_TRUE(AudioSession::recordPermissionRequestOffered());
}

}  // namespace
