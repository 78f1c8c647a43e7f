/*
 * Checks messages, their bodies and their callbacks as objects in memory, without any JSON. Body
 * tests cover start values and how name, length and status follow from a local file. Tests built
 * on MessageTest run on a virtual clock, so an id or a timestamp can be compared exactly with the
 * current time. They cover id generation, the create functions, snapshots and use from several
 * threads, and the last test ties a callback to the life of its observer handle.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "im/runtime/QXError.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/runtime/TempDir.h"

namespace quillon {
namespace {

using testing::TempDir;
using testing::writeFile;

// The start coordinates of -999.0 lie outside the valid ranges of latitude and longitude, so an
// unset location cannot be mistaken for a real place.
TEST(MessageBodyTest, StartValues) {
  QXLocationMessageBody loc;
  EXPECT_EQ(loc.type(), QXMessageBody::LOCATION);
  EXPECT_EQ(loc.latitude(), -999.0);
  EXPECT_EQ(loc.longitude(), -999.0);
  EXPECT_EQ(loc.address(), "");

  QXFileMessageBody file;
  QXImageMessageBody image;
  QXVideoMessageBody video;
  QXVoiceMessageBody voice;
  EXPECT_EQ(file.type(), QXMessageBody::FILE);
  EXPECT_EQ(image.type(), QXMessageBody::IMAGE);
  EXPECT_EQ(video.type(), QXMessageBody::VIDEO);
  EXPECT_EQ(voice.type(), QXMessageBody::VOICE);
  // The list needs one common pointer type to be deduced, hence the casts to the base. Going
  // through the base also shows that all four kinds start with the same file state.
  for (const QXFileMessageBody* b :
       {&file, static_cast<QXFileMessageBody*>(&image), static_cast<QXFileMessageBody*>(&video),
        static_cast<QXFileMessageBody*>(&voice)}) {
    EXPECT_EQ(b->downloadStatus(), QXMessageBody::PENDING);
    EXPECT_EQ(b->fileLength(), 0);
  }
  EXPECT_EQ(image.thumbnailDownloadStatus(), QXMessageBody::PENDING);
  EXPECT_EQ(video.thumbnailDownloadStatus(), QXMessageBody::PENDING);
  EXPECT_EQ(QXCmdMessageBody("ping").action(), "ping");
  EXPECT_EQ(QXTextMessageBody("hi").text(), "hi");
}

// A body made from a path takes its name from the last part of the path and its length from the
// file on disk, and counts as SUCCEEDED because nothing has to be fetched.
TEST(MessageBodyTest, FileFromLocalPath) {
  TempDir dir;
  writeFile(dir.file("c.txt"), "12345678");

  QXFileMessageBody body(dir.file("c.txt"));
  EXPECT_EQ(body.type(), QXMessageBody::FILE);
  EXPECT_EQ(body.displayName(), "c.txt");
  EXPECT_EQ(body.localPath(), dir.file("c.txt"));
  EXPECT_EQ(body.fileLength(), 8);
  EXPECT_EQ(body.downloadStatus(), QXMessageBody::SUCCEEDED);
  EXPECT_EQ(body.remotePath(), "");

  EXPECT_EQ(QXFileMessageBody("plain.amr").displayName(), "plain.amr");
  // The backslash separates path parts as well, on whatever platform this runs.
  EXPECT_EQ(QXFileMessageBody("dir\\win.txt").displayName(), "win.txt");
  // A file that cannot be measured gives length 0 and no error.
  EXPECT_EQ(QXFileMessageBody(dir.file("missing")).fileLength(), 0);
  EXPECT_EQ(QXFileMessageBody(dir.path()).fileLength(), 0);  // not a regular file

  QXVoiceMessageBody voice(dir.file("c.txt"), 7);
  EXPECT_EQ(voice.type(), QXMessageBody::VOICE);
  EXPECT_EQ(voice.duration(), 7);
  EXPECT_EQ(voice.fileLength(), 8);
}

// Setting SUCCEEDED measures the local file if the length is still 0. The path must therefore be
// set before the status.
TEST(MessageBodyTest, DownloadStatusSizeRule) {
  TempDir dir;
  writeFile(dir.file("a.jpg"), "123");

  QXImageMessageBody image;
  image.setLocalPath(dir.file("a.jpg"));
  image.setDownloadStatus(QXMessageBody::FAILED);
  EXPECT_EQ(image.fileLength(), 0);  // only success measures the file
  image.setDownloadStatus(QXMessageBody::SUCCEEDED);
  EXPECT_EQ(image.fileLength(), 3);

  // The file has 3 bytes, so the deliberately different 5 would reveal a second measurement.
  image.setFileLength(5);
  image.setDownloadStatus(QXMessageBody::SUCCEEDED);
  EXPECT_EQ(image.fileLength(), 5);  // a known length stays

  image.setThumbnailLocalPath(dir.file("a.jpg"));
  // The thumbnail follows the same rule with its own path and length.
  image.setThumbnailDownloadStatus(QXMessageBody::SUCCEEDED);
  EXPECT_EQ(image.thumbnailFileLength(), 3);
  EXPECT_EQ(image.thumbnailDownloadStatus(), QXMessageBody::SUCCEEDED);

  QXVideoMessageBody video;
  video.setThumbnailLocalPath(dir.file("a.jpg"));
  video.setThumbnailDownloadStatus(QXMessageBody::SUCCEEDED);
  EXPECT_EQ(video.thumbnailDownloadStatus(), QXMessageBody::SUCCEEDED);
  // The thumbnail's success must not put its 3 bytes into the length of the video itself.
  EXPECT_EQ(video.fileLength(), 0);
}

// Puts the clock under the control of the test. The switch is static and affects the whole
// process, so TearDown must set it back or later tests would run on virtual time.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override { dispatch::Clock::useVirtual(); }
  void TearDown() override { dispatch::Clock::useReal(); }

  // An id is the time in milliseconds followed by three counter digits and one random digit.
  // Dividing by 10 drops the random digit: an id ending in 0427 gives 42.
  static int counterDigits(const std::string& id) {
    return static_cast<int>((std::stoll(id) / 10) % 1000);
  }
};

TEST_F(MessageTest, IdIsTimeCounterAndRandomDigit) {
  int64_t now = dispatch::Clock::wallMillis();
  QXMessage m;
  std::string id = m.msgId();
  // Removing the last four digits leaves the time, which is exact only because the virtual clock
  // stands still between the two calls.
  EXPECT_EQ(std::stoll(id) / 10000, now);
  // The counter part has to be padded with zeros, or a small counter would shorten the id and
  // shift the time digits.
  EXPECT_EQ(id.size(), std::to_string(now).size() + 4);

  // Within one millisecond consecutive ids step the counter digits by one
  // until they wrap (999 to 000, or the 16-bit counter's 535 to 000); from
  // there on each id is the one before plus one, so none is given twice.
  std::string prev = QXMessage::generateMsgId();
  bool wrapped = false;
  std::set<std::string> seen{prev};
  for (int i = 0; i < 65536; ++i) {
    std::string next = QXMessage::generateMsgId();
    ASSERT_GT(std::stoll(next), std::stoll(prev));
    // At a wrap the digits would fall back and give a lower id. Instead, an id ending in 9995 is
    // followed by 9996: its counter digits are still 999, not 000, so this branch checks the step
    // of one.
    if (!wrapped && counterDigits(next) != (counterDigits(prev) + 1) % 1000) {
      EXPECT_EQ(std::stoll(next), std::stoll(prev) + 1);
    }
    wrapped = wrapped || std::stoll(next) == std::stoll(prev) + 1;
    seen.insert(next);
    prev = next;
  }
  EXPECT_TRUE(wrapped);
  // The first id and 65536 more, one beyond the range of a 16-bit counter. One millisecond has
  // room for only 10000 ids, so the later ones carry a time ahead of the clock.
  EXPECT_EQ(seen.size(), 65537u);
  // A clock set back draws from its own time again.
  dispatch::Clock::setWallTime(dispatch::Clock::wallNow() - std::chrono::hours(1));
  EXPECT_EQ(std::stoll(QXMessage::generateMsgId()) / 10000, dispatch::Clock::wallMillis());
}

TEST_F(MessageTest, IdsAreUniqueAcrossThreads) {
  // Fewer than 1000 ids in the same millisecond must all differ.
  constexpr int kThreads = 4, kEach = 240;
  std::mutex mu;
  std::set<std::string> ids;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Ids are gathered per thread without a lock, so that the mutex does not line up the
      // generator calls and hide a race. It guards only the merge.
      std::vector<std::string> mine;
      for (int i = 0; i < kEach; ++i)
        mine.push_back(QXMessage(QXMessage::GROUPCHAT).msgId());
      std::lock_guard<std::mutex> lk(mu);
      ids.insert(mine.begin(), mine.end());
    });
  }
  for (auto& th : threads)
    th.join();
  // 4 times 240 is 960; a duplicate would vanish in the set and make the count smaller.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
}

TEST_F(MessageTest, Defaults) {
  QXMessage m("given", QXMessage::CHATROOM);
  EXPECT_EQ(m.msgId(), "given");
  // An id given as an empty string is kept, whereas the default constructor generates one.
  EXPECT_EQ(QXMessage(std::string()).msgId(), "");
  EXPECT_EQ(m.chatType(), QXMessage::CHATROOM);
  EXPECT_EQ(m.status(), QXMessage::NEW);
  EXPECT_EQ(m.msgDirection(), QXMessage::SEND);
  EXPECT_FALSE(m.isRead() || m.isListened() || m.isReadAcked() || m.isDeliverAcked());
  EXPECT_EQ(m.localTime(), dispatch::Clock::wallMillis());
  EXPECT_EQ(m.localTime(), m.timestamp());
  EXPECT_TRUE(m.bodies().empty());
  EXPECT_TRUE(m.ext().empty());
  EXPECT_EQ(m.callback(), nullptr);
}

// The conversation is named after the other side: the receiver for a sent message, the sender for
// a received one. Sent messages start as read and NEW, received ones as unread and SUCCESS.
TEST_F(MessageTest, CreateSendAndReceive) {
  auto body = std::make_shared<QXTextMessageBody>("hi");
  auto sent = QXMessage::createSendMessage("me", "group1", body, QXMessage::GROUPCHAT);
  EXPECT_FALSE(sent->msgId().empty());
  EXPECT_EQ(sent->from(), "me");
  EXPECT_EQ(sent->to(), "group1");
  EXPECT_EQ(sent->conversationId(), "group1");
  EXPECT_EQ(sent->msgDirection(), QXMessage::SEND);
  EXPECT_EQ(sent->status(), QXMessage::NEW);
  EXPECT_EQ(sent->chatType(), QXMessage::GROUPCHAT);
  EXPECT_TRUE(sent->isRead());
  ASSERT_EQ(sent->bodies().size(), 1u);
  EXPECT_EQ(sent->bodies()[0], body);  // shared, not copied

  auto got = QXMessage::createReceiveMessage("peer", "me", nullptr, QXMessage::CHAT, "srv-1");
  EXPECT_EQ(got->msgId(), "srv-1");
  EXPECT_EQ(got->conversationId(), "peer");
  EXPECT_EQ(got->msgDirection(), QXMessage::RECEIVE);
  EXPECT_EQ(got->status(), QXMessage::SUCCESS);
  EXPECT_FALSE(got->isRead());
  EXPECT_TRUE(got->bodies().empty());  // an empty body is ignored

  // An empty server id is replaced by a generated one, unlike in the plain constructor.
  auto generated = QXMessage::createReceiveMessage("peer", "me", body, QXMessage::CHAT, "");
  EXPECT_EQ(std::stoll(generated->msgId()) / 10000, dispatch::Clock::wallMillis());

  got->setTo("other");
  EXPECT_EQ(got->to(), "other");
  EXPECT_EQ(got->from(), "peer");
}

// The getters return copies of their containers, so a list fetched earlier does not change when
// the message does.
TEST_F(MessageTest, BodiesAndAttributesAreSnapshots) {
  QXMessage m;
  m.addBody(nullptr);
  EXPECT_TRUE(m.bodies().empty());
  m.addBody(std::make_shared<QXTextMessageBody>("a"));
  auto before = m.bodies();
  m.addBody(std::make_shared<QXCmdMessageBody>("b"));
  EXPECT_EQ(before.size(), 1u);
  EXPECT_EQ(m.bodies().size(), 2u);
  m.clearBodies();
  EXPECT_TRUE(m.bodies().empty());

  m.setAttribute("a", int32_t{7});
  auto snapshot = m.ext();
  // Replaces the value together with its kind. The literal must arrive as a string, although a
  // pointer would also convert to bool. The old snapshot keeps the INT32.
  m.setAttribute("a", "seven");
  ASSERT_EQ(m.ext().size(), 1u);
  EXPECT_TRUE(m.ext().at("a")->isString());
  EXPECT_EQ(m.ext().at("a")->stringValue(), "seven");
  EXPECT_TRUE(snapshot.at("a")->isInt32());
  EXPECT_EQ(snapshot.at("a")->int32Value(), 7);

  m.setAttribute("b", true);
  m.setAttribute("c", uint32_t{1});
  m.setAttribute("d", int64_t{1});
  m.setAttribute("e", 1.0f);
  m.setAttribute("f", 1.0);
  m.setAttribute("g", std::string("x"));
  m.setAttribute("h", QXJsonString("{}"));
  // The kinds are compared in key order, a to h, so "a" comes first with the string set above.
  std::vector<QXAttributeValue::Type> kinds;
  for (const auto& [k, v] : m.ext())
    kinds.push_back(v->type());
  EXPECT_EQ(kinds, (std::vector<QXAttributeValue::Type>{
                       QXAttributeValue::STRING, QXAttributeValue::BOOL, QXAttributeValue::UINT32,
                       QXAttributeValue::INT64, QXAttributeValue::FLOAT, QXAttributeValue::DOUBLE,
                       QXAttributeValue::STRING, QXAttributeValue::JSONSTRING}));
  m.clearAttributes();
  EXPECT_TRUE(m.ext().empty());
}

// Four threads write and read one message at once. The final count of bodies depends on timing and
// is not checked.
TEST_F(MessageTest, ConcurrentWritersAndReaders) {
  auto m = std::make_shared<QXMessage>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([m, t] {
      for (int i = 0; i < 500; ++i) {
        m->setAttribute("k" + std::to_string(i % 10), int32_t{i});
        // The threads write lengths of 20, 40, 60 and 80, so a half-written value would most
        // likely break the multiple of 20 checked below.
        m->setTo(std::string(static_cast<size_t>(t + 1) * 20, 'x'));
        m->addBody(std::make_shared<QXTextMessageBody>("b"));
        auto ext = m->ext();
        std::string to = m->to();
        EXPECT_EQ(to.size() % 20, 0u);
        if (i % 100 == 0)
          m->clearBodies();
      }
    });
  }
  for (auto& th : threads)
    th.join();
  // The keys run from k0 to k9 in all threads, which makes ten whatever the interleaving.
  EXPECT_EQ(m->ext().size(), 10u);
}

TEST(CallbackTest, RunsOnlyWhileTheHandleLives) {
  int successes = 0, failures = 0, lastProgress = -1;
  // Declared outside the block so that the callback outlives the handle that is destroyed at its
  // end.
  std::shared_ptr<QXCallback> cb;
  {
    QXCallbackObserverHandle handle;
    cb = std::make_shared<QXCallback>(
        handle, [&] { return ++successes > 0; },
        [&](std::shared_ptr<QXError> e) {
          ++failures;
          return e != nullptr;
        },
        [&](int p) { lastProgress = p; });
    // While the handle lives, the result is that of the function itself, here true because the
    // counter has become 1.
    EXPECT_TRUE(cb->onSuccess());
    EXPECT_TRUE(cb->onFail(std::make_shared<QXError>(QXError::SERVER_TIMEOUT)));
    cb->onProgress(40);
    EXPECT_EQ(lastProgress, 40);

    QXMessage m;
    m.setCallback(cb);
    EXPECT_EQ(m.callback(), cb);
  }
  // With the handle gone, the functions are not run and the result is false; the unchanged
  // counters below prove that no call got through.
  EXPECT_FALSE(cb->onSuccess());
  EXPECT_FALSE(cb->onFail(std::make_shared<QXError>(QXError::SERVER_TIMEOUT)));
  cb->onProgress(90);
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(lastProgress, 40);

  QXCallbackObserverHandle handle;
  // Empty functions are allowed: with a live handle, success still gives false and progress does
  // nothing.
  QXCallback noFunctions(handle, nullptr, nullptr);
  EXPECT_FALSE(noFunctions.onSuccess());
  noFunctions.onProgress(1);
}

}  // namespace
}  // namespace quillon
