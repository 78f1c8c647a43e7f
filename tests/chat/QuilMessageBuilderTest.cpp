// The chat kit's message builder: real client messages from the shared IM
// client signed in to the sandbox, files in the client's own work folder.

#include "chat/kit/QuilMessageBuilder.h"

#include <gtest/gtest.h>

#include "im/client/QXChatManager.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "tests/im/client/ClientSandboxFixture.h"
#include "tests/support/RampImage.h"

namespace {

// expectAddressed demands this id both as the recipient and as the conversation id, so a message
// built for another recipient, such as "bob" in the last test, cannot go through that helper.
constexpr const char* kGroup = "1200040301";

// Keeps the shared client signed in as kUser while a test runs, because the builder takes no
// sender argument and the messages are still expected to come from that user. Files made with
// file() lie under the sandbox's home.
class QuilMessageBuilderTest : public qxtest::ClientSandboxTest {
 protected:
  void SetUp() override {
    ClientSandboxTest::SetUp();
    auto& shared = QXClient::sharedClient();
    // The client is one shared object that outlives a test, so it is reset before it gets this
    // test's options. Both calls below report failure by a result that tests true, and a fatal
    // failure here keeps the test body from running.
    shared.resetForTesting();
    ASSERT_FALSE(shared.initializeSDKWithOptions(makeOptions()));
    ASSERT_FALSE(shared.loginWithUsername(qxtest::kUser, qxtest::kPassword));
  }
  void TearDown() override {
    QXClient::sharedClient().resetForTesting();
    ClientSandboxTest::TearDown();
  }

  // The fields every built message shares.
  static void expectAddressed(const std::shared_ptr<QXMessage>& m, const ns::Value& ext) {
    // Guards the dereferences below. It returns from this helper alone, and the calling test goes
    // on.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->from(), qxtest::kUser);
    EXPECT_EQ(m->to(), kGroup);
    EXPECT_EQ(m->conversationId(), kGroup);
    EXPECT_EQ(m->chatType(), QXChatTypeChat);
    EXPECT_EQ(m->direction(), QXMessageDirectionSend);
    EXPECT_EQ(m->ext(), ext);
  }
  std::string file(const std::string& name, const ns::Data& data) {
    const std::string path = home + "/" + name;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(ns::FileManager::writeAtomically(path, data));
    return path;
  }
};

// Needs no fixture, as the conversion is static and works without a signed-in client. Repeated
// emoji are replaced one by one, while unlisted emoji and codes typed by hand pass through
// unchanged.
TEST(QuilMessageBuilderCodes, KitEmojiBecomeBracketCodes) {
  const struct {
    const char* text;
    const char* sent;
  } cases[] = {
      {"😃", "[:D]"},
      {"好的😃😃", "好的[:D][:D]"},
      {"谢谢😊老师👍", "谢谢[微笑]老师[强]"},
      {"❤️", "[爱心]"},                  // with its variation selector
      {"🐼 not in the list", "🐼 not in the list"},
      {"[:D] [微笑] typed codes", "[:D] [微笑] typed codes"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QuilMessageBuilder::convertToCodes(c.text), c.sent);
  }
}

TEST_F(QuilMessageBuilderTest, TextGoesOutWithCodesFromTheSignedInUser) {
  const ns::Value ext = ns::Value::dict({{"qx_expression_id", "e1"}, {"qx_is_big_expression", true}});
  const auto m = QuilMessageBuilder::textMessage("早上好😃", kGroup, ext);
  expectAddressed(m, ext);
  const auto body = std::dynamic_pointer_cast<QXTextMessageBody>(m->body());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->text(), "早上好[:D]");
  // Without an ext argument the message carries a default ns::Value, not an empty dictionary.
  expectAddressed(QuilMessageBuilder::textMessage("hi", kGroup), ns::Value());
}

TEST_F(QuilMessageBuilderTest, ImagesFromDataAndFromAPicture) {
  const auto picture = ovtest::rampImage(8, 6);
  const ns::Data png = *picture->pngData();
  const ns::Value ext = ns::Value::dict({{"ov_message_ui_type", "type_share"}});

  const auto fromData = QuilMessageBuilder::imageMessageWithData(png, kGroup, ext);
  expectAddressed(fromData, ext);
  auto body = std::dynamic_pointer_cast<QXImageMessageBody>(fromData->body());
  ASSERT_TRUE(body);
  EXPECT_EQ(body->displayName(), "image.png");
  // Reading the file back proves that the bytes were stored unchanged at the path the body names.
  EXPECT_EQ(ns::FileManager::read(body->localPath()), png);

  // A picture goes out as its full-quality JPEG.
  const auto fromPicture = QuilMessageBuilder::imageMessage(*picture, kGroup);
  expectAddressed(fromPicture, ns::Value());
  body = std::dynamic_pointer_cast<QXImageMessageBody>(fromPicture->body());
  ASSERT_TRUE(body);
  // The display name is fixed: it stays "image.png" even though the bytes here are JPEG.
  EXPECT_EQ(body->displayName(), "image.png");
  EXPECT_EQ(ns::FileManager::read(body->localPath()), picture->jpegData(1.0));
}

TEST_F(QuilMessageBuilderTest, VoiceVideoAndLocation) {
  const std::string voicePath = file("rec.amr", "#!AMR\n....");
  // Durations are cut to whole seconds, not rounded: 3.9 gives 3 and 0.4 gives 0. Cutting alone
  // would turn -1.0 into -1, so the expected 0 also shows that negative values are raised to zero.
  for (const auto& [duration, seconds] :
       std::vector<std::pair<double, int32_t>>{{3.9, 3}, {0.4, 0}, {60.0, 60}, {-1.0, 0}}) {
    SCOPED_TRACE(duration);
    const auto voice = QuilMessageBuilder::voiceMessage(voicePath, duration, kGroup);
    expectAddressed(voice, ns::Value());
    const auto body = std::dynamic_pointer_cast<QXVoiceMessageBody>(voice->body());
    ASSERT_TRUE(body);
    EXPECT_EQ(body->displayName(), "audio");
    // The body must name the very file it was given, not a copy elsewhere.
    EXPECT_EQ(body->localPath(), voicePath);
    EXPECT_EQ(body->duration(), seconds);
  }

  // The content is plain text, so building a video message must not depend on decoding the file.
  const std::string videoPath = file("clip.mp4", "not really a movie");
  const auto video = QuilMessageBuilder::videoMessage(videoPath, kGroup);
  expectAddressed(video, ns::Value());
  const auto videoBody = std::dynamic_pointer_cast<QXVideoMessageBody>(video->body());
  ASSERT_TRUE(videoBody);
  EXPECT_EQ(videoBody->displayName(), "video.mp4");
  EXPECT_EQ(videoBody->localPath(), videoPath);

  const auto place = QuilMessageBuilder::locationMessage(39.9, 116.4, "北京市海淀区", kGroup);
  expectAddressed(place, ns::Value());
  const auto placeBody = std::dynamic_pointer_cast<QXLocationMessageBody>(place->body());
  ASSERT_TRUE(placeBody);
  EXPECT_DOUBLE_EQ(placeBody->latitude(), 39.9);
  EXPECT_DOUBLE_EQ(placeBody->longitude(), 116.4);
  EXPECT_EQ(placeBody->address(), "北京市海淀区");
}

TEST_F(QuilMessageBuilderTest, BuiltMessagesGoThroughTheClientToTheServer) {
  auto& shared = QXClient::sharedClient();
  // A login without an error is not taken as proof of a connection, so sending waits until the
  // client reports one.
  ASSERT_TRUE(qxtest::eventually([&] { return shared.isConnected(); }));
  const auto picture = ovtest::rampImage(8, 6);
  const std::shared_ptr<QXMessage> messages[] = {
      QuilMessageBuilder::textMessage("好😃", "bob"),
      QuilMessageBuilder::imageMessage(*picture, "bob"),
  };
  for (const auto& m : messages) {
    ASSERT_TRUE(m);
    std::optional<QXError> error;
    bool done = false;
    // The callback writes to error and done by reference, so the wait below has to end within this
    // pass of the loop, while both still exist.
    shared.chatManager()->asyncSendMessage(
        m, nullptr, [&](const std::shared_ptr<QXMessage>&, const std::optional<QXError>& e) {
          error = e;
          done = true;
        });
    ASSERT_TRUE(mainUntil([&] { return done; }));
    EXPECT_FALSE(error) << (error ? error->code : 0);
    // The status is read from the object that was built, so sending has to update that message in
    // place.
    EXPECT_EQ(m->status(), QXMessageStatusSucceeded);
  }
}

}  // namespace
