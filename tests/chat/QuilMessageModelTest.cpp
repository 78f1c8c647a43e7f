// The chat kit's message model, read from real client messages and their
// bodies (files in a temporary folder).

#include "chat/kit/QuilMessageModel.h"

#include <gtest/gtest.h>

#include "chat/CustomMessageExt.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "tests/support/RampImage.h"
#include "tests/support/TempDir.h"

namespace {

// Gives each test a fresh folder, because the image test needs picture files on disk and the
// others need paths under which nothing was ever written.
class QuilMessageModelTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = ovtest::makeTempDir("quil-model"); }
  void TearDown() override { ovtest::removeTempDir(dir_); }

  // Writes a PNG of w by h pixels and returns its full path. A failed write is recorded with
  // EXPECT, so the path still comes back and the test goes on, already marked as failed.
  std::string png(const std::string& name, int w, int h) {
    const std::string path = dir_ + "/" + name;
    const auto data = ovtest::rampImage(w, h)->pngData();
    EXPECT_TRUE(data && ns::FileManager::writeAtomically(path, *data));
    return path;
  }
  // The direction is set after construction, and the model's isSender is expected to follow it:
  // sent gives true, received gives false. The body may be null; the last case of
  // OtherBodiesFillTheirOwnFields relies on that.
  static std::shared_ptr<QXMessage> message(std::shared_ptr<QXMessageBody> body,
                                            bool sent,
                                            const ns::Value& ext = {}) {
    auto m = QXMessage::initWithConversationID("1200040301", "parent1", "1200040301",
                                               std::move(body), ext);
    m->setDirection(sent ? QXMessageDirectionSend : QXMessageDirectionReceive);
    return m;
  }

  std::string dir_;
};

TEST_F(QuilMessageModelTest, TextCardReadsKindSideTextAndExt) {
  const ns::Value ext = ns::Value::dict({{CustomMessageExt::kUiTypeKey, "type_notify"},
                                         {CustomMessageExt::kUrlKey, "http://x/n?id=1"}});
  auto m = message(QXTextMessageBody::initWithText("明天春游[微笑]"), false, ext);
  const auto model = QuilMessageModel::initWithMessage(m);
  // The model must hold this very object and not a copy. The end of the test changes m after the
  // model was built and expects the model to report the new values.
  EXPECT_EQ(model->message, m);
  EXPECT_EQ(model->bodyType, QXMessageBodyTypeText);
  EXPECT_FALSE(model->isSender);
  EXPECT_EQ(model->text, "明天春游[微笑]");
  EXPECT_EQ(model->messageId, m->messageId());
  EXPECT_EQ(model->ext()[CustomMessageExt::kUiTypeKey].stringValue(), "type_notify");
  EXPECT_EQ(model->cellHeight, 0);
  EXPECT_FALSE(model->isMediaPlayed);

  // Status and read state are the message's as they are now.
  EXPECT_EQ(model->messageStatus(), QXMessageStatusPending);
  // Changed on the message alone, with no new model built. A model that copied these values at
  // construction would still answer pending and unread here.
  m->setStatus(QXMessageStatusFailed);
  m->setIsReadAcked(true);
  EXPECT_EQ(model->messageStatus(), QXMessageStatusFailed);
  EXPECT_TRUE(model->isMessageRead());
}

TEST_F(QuilMessageModelTest, ImageReadsSizesPicturesAndWhereToFetchIt) {
  // The two pictures differ in size, 400x200 and 80x40, so a mix-up of full image and thumbnail
  // fails both in the sizes copied from the body and in those of the decoded pictures.
  auto body = QXImageMessageBody::initWithLocalPath(png("full.png", 400, 200), "full.png");
  body->setSize({400, 200});
  body->setThumbnailLocalPath(png("thumb.png", 80, 40));
  body->setThumbnailSize({80, 40});
  body->setRemotePath("http://files.example/full.png");
  const ns::Value ext = ns::Value::dict(
      {{CustomMessageExt::kUiTypeKey, "type_share"}, {CustomMessageExt::kImageShowKey, true}});
  const auto model = QuilMessageModel::initWithMessage(message(body, true, ext));
  EXPECT_EQ(model->bodyType, QXMessageBodyTypeImage);
  EXPECT_TRUE(model->isSender);
  EXPECT_EQ(model->imageSize, (ui::Size{400, 200}));
  EXPECT_EQ(model->thumbnailImageSize, (ui::Size{80, 40}));
  ASSERT_TRUE(model->image);
  EXPECT_EQ(model->image->size(), (ui::Size{400, 200}));
  ASSERT_TRUE(model->thumbnailImage);
  EXPECT_EQ(model->thumbnailImage->size(), (ui::Size{80, 40}));
  // The body has a remote path as well, but the full picture exists on disk, so the local path
  // wins. The case below has no local file and gets the remote path.
  EXPECT_EQ(model->fileURLPath, dir_ + "/full.png");
  EXPECT_TRUE(model->ext()[CustomMessageExt::kImageShowKey].boolValue());

  // Not downloaded yet: no pictures, fetched from the remote path.
  auto remote = QXImageMessageBody::initWithLocalPath(dir_ + "/missing.png", "missing.png");
  remote->setThumbnailSize({30, 60});
  remote->setRemotePath("http://files.example/missing.png");
  const auto pending = QuilMessageModel::initWithMessage(message(remote, false));
  EXPECT_FALSE(pending->image);
  EXPECT_FALSE(pending->thumbnailImage);
  // With no thumbnail file to decode, this size can only come from the body.
  EXPECT_EQ(pending->thumbnailImageSize, (ui::Size{30, 60}));
  EXPECT_EQ(pending->fileURLPath, "http://files.example/missing.png");
}

TEST_F(QuilMessageModelTest, OtherBodiesFillTheirOwnFields) {
  // None of the local files named in this test exist. Duration, size, name and address must come
  // from the body alone, without opening anything.
  auto voice = QXVoiceMessageBody::initWithLocalPath(dir_ + "/none.mp3", "v.mp3");
  voice->setDuration(7);
  const auto voiceModel = QuilMessageModel::initWithMessage(
      message(voice, false, ns::Value::dict({{CustomMessageExt::kIsPlayedKey, true}})));
  EXPECT_EQ(voiceModel->bodyType, QXMessageBodyTypeVoice);
  EXPECT_EQ(voiceModel->mediaDuration, 7);
  // The played flag travels in the message's ext. The text message of the first test lacks the
  // key, and its model reads false.
  EXPECT_TRUE(voiceModel->isMediaPlayed);

  auto video = QXVideoMessageBody::initWithLocalPath(dir_ + "/none.mp4", "v.mp4");
  video->setDuration(12);
  video->setThumbnailSize({320, 180});
  const auto videoModel = QuilMessageModel::initWithMessage(message(video, true));
  EXPECT_EQ(videoModel->bodyType, QXMessageBodyTypeVideo);
  EXPECT_EQ(videoModel->mediaDuration, 12);
  EXPECT_EQ(videoModel->thumbnailImageSize, (ui::Size{320, 180}));

  const auto place = QuilMessageModel::initWithMessage(
      message(QXLocationMessageBody::initWithLatitude(31.2, 121.5, "上海市浦东新区"), false));
  EXPECT_EQ(place->bodyType, QXMessageBodyTypeLocation);
  EXPECT_EQ(place->address, "上海市浦东新区");
  EXPECT_DOUBLE_EQ(place->latitude, 31.2);

  auto file = QXFileMessageBody::initWithLocalPath(dir_ + "/none.pdf", "作业说明.pdf");
  file->setFileLength(1536);
  const auto fileModel = QuilMessageModel::initWithMessage(message(file, false));
  EXPECT_EQ(fileModel->bodyType, QXMessageBodyTypeFile);
  // The display name given to the body is used, not the last part of the local path, which is
  // none.pdf.
  EXPECT_EQ(fileModel->fileName, "作业说明.pdf");
  EXPECT_EQ(fileModel->fileSize, 1536);
  // 1536 / 1024 = 1.5, shown with two decimals.
  EXPECT_EQ(fileModel->fileSizeDes, "1.50KB");
  EXPECT_EQ(fileModel->fileIconName, "QuilUIResource.bundle/chat_item_file");

  // A message without a body is a model of kind 0.
  const auto empty = QuilMessageModel::initWithMessage(message(nullptr, true));
  EXPECT_EQ(empty->bodyType, 0);
  EXPECT_EQ(empty->text, "");
}

// The unit is chosen from the byte count before rounding: 1048575 is one byte short of a megabyte,
// so it stays in KB and its 1023.999 rounds up to 1024.00KB. Below 1024 the count is printed
// whole, and a negative count reads as 0B.
TEST(QuilMessageModelSizes, FileSizeDescriptions) {
  const std::pair<int64_t, const char*> cases[] = {
      {-5, "0B"},
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.00KB"},
      {1048575, "1024.00KB"},
      {1048576, "1.00MB"},
      {5 * 1048576 + 262144, "5.25MB"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(QuilMessageModel::fileSizeDescription(bytes), text) << bytes;
}

}  // namespace
