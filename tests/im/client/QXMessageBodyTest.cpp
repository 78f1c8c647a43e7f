// Message bodies of the client interface: initialisers (paths, data written
// to the chat buffer, the video thumbnail), cached and re-rooted local
// paths, command parameters, the compression ratio, and bodies from the
// dictionaries of the previous storage format.

#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>

#include "im/client/QXCmdMessageBody.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessageUtil.h"
#include "im/client/QXStringUtil.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "im/storage/QXMessageBody.h"
#include "platform/av/URLAsset.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"
#include "tests/im/client/ClientFixture.h"

namespace {

// Fixture for the message body tests. It adds helpers for files under the test's home folder and
// in the chat buffer, and clears the movie presets after each test.
class BodyTest : public qxtest::ClientFixture {
 protected:
  // The presets are static state of av::URLAsset, so a movie registered by one test would still be
  // there for the next. They are cleared before the base fixture takes down its own environment.
  void TearDown() override {
    av::URLAsset::resetPresets();
    qxtest::ClientFixture::TearDown();
  }

  // A file of `bytes` under the test folder.
  std::string fileWith(const std::string& name, const std::string& bytes) {
    std::string path = home + "/" + name;
    // An EXPECT and not an ASSERT, because an ASSERT returns without a value and cannot be used in
    // a function that returns a string.
    EXPECT_TRUE(ns::FileManager::writeAtomically(path, bytes));
    return path;
  }
  static std::string contents(const std::string& path) {
    // An unreadable file gives a marker text, so it cannot be mistaken for a file that exists and
    // is empty.
    return ns::FileManager::read(path).value_or("<none>");
  }
  static bool inChatBuffer(const std::string& path) {
    // The closing slash keeps out a sibling folder whose name merely begins the same way. The
    // comparison is purely textual: an empty path gives false, and ".." parts are not resolved.
    const std::string folder = QXStringUtil::dataBufferPath() + "/";
    return path.compare(0, folder.size(), folder) == 0;
  }
};

TEST_F(BodyTest, CommandParametersAreNilWhenEmptyAndKeepOnlyTextPairs) {
  auto body = QXCmdMessageBody::initWithAction("act");
  EXPECT_EQ(body->type(), QXMessageBodyTypeCmd);
  EXPECT_TRUE(body->params().isNil());

  // Only the first entry survives. The second holds a number where a text is needed, and the third
  // is not a dictionary.
  body->setParams(ns::Value::array(
      {ns::Value::dict({{"k", "v"}}), ns::Value::dict({{"n", 1}}), ns::Value("bare")}));
  EXPECT_EQ(body->coreBody()->params(), (quillon::QXCmdMessageBody::Params{{"k", "v"}}));
  EXPECT_EQ(body->params(), ns::Value::array({ns::Value::dict({{"k", "v"}})}));

  // Several entries of one dictionary give pairs in key order, one entry
  // dictionary each when read.
  body->setParams(ns::Value::array({ns::Value::dict({{"b", "2"}, {"a", "1"}})}));
  EXPECT_EQ(body->params(),
            ns::Value::array({ns::Value::dict({{"a", "1"}}), ns::Value::dict({{"b", "2"}})}));
  // A pair is set before each clearing value so that there is something to remove. A value that is
  // not an array, here a plain text, clears the parameters just as nil and an empty array do.
  for (const ns::Value& clearing : {ns::Value(), ns::Value::array(), ns::Value("text")}) {
    body->setParams(ns::Value::array({ns::Value::dict({{"k", "v"}})}));
    body->setParams(clearing);
    EXPECT_TRUE(body->params().isNil()) << clearing.description();
  }
}

TEST_F(BodyTest, CompressRatioReadsWithinItsBoundsAndStoresAsGiven) {
  // Unset, zero and negative ratios read as 0.6, and 5.0 reads as 1.0. 0.3 comes back unchanged,
  // so 0.6 is a replacement for unusable values and not a lower limit.
  const std::vector<std::pair<std::optional<double>, double>> cases = {
      {std::nullopt, 0.6}, {5.0, 1.0}, {-1.0, 0.6}, {0.0, 0.6}, {0.3, 0.3}, {1.0, 1.0}};
  for (const auto& [set, reads] : cases) {
    auto body = QXImageMessageBody::initWithLocalPath("", "");
    if (set)
      body->setCompressRatio(*set);
    // The -99 only labels the unset case in a failure message.
    EXPECT_DOUBLE_EQ(body->compressRatio(), reads) << set.value_or(-99);
  }
}

TEST_F(BodyTest, PathInitialisersFillTheFileFieldsOfTheirKind) {
  const std::string path = fileWith("report.pdf", "12345");

  auto file = QXFileMessageBody::initWithLocalPath(path, "");
  EXPECT_EQ(file->type(), QXMessageBodyTypeFile);
  EXPECT_EQ(file->displayName(), "");  // replaced, also by an empty name
  EXPECT_EQ(file->localPath(), path);
  // The length is taken from the file on disk, here the five bytes of "12345". Since the file is
  // already local, the download counts as succeeded.
  EXPECT_EQ(file->fileLength(), 5);
  EXPECT_EQ(file->downloadStatus(), QXDownloadStatusSucceeded);
  EXPECT_EQ(QXFileMessageBody::initWithLocalPath(path, "Report")->displayName(), "Report");
  // A missing file and a folder both give a length of 0; neither prevents the body from being
  // made.
  EXPECT_EQ(QXFileMessageBody::initWithLocalPath(home + "/missing", "m")->fileLength(), 0);
  EXPECT_EQ(QXFileMessageBody::initWithLocalPath(home, "folder")->fileLength(), 0);

  auto voice = QXVoiceMessageBody::initWithLocalPath(path, "v");
  EXPECT_EQ(voice->type(), QXMessageBodyTypeVoice);
  EXPECT_EQ(voice->fileLength(), 5);
  // A path says nothing about the playing time, so the duration stays 0 until it is set.
  EXPECT_EQ(voice->duration(), 0);
  EXPECT_EQ(voice->displayName(), "v");

  // An image keeps the core's display name unless one is given, and waits
  // for the send to be prepared.
  auto image = QXImageMessageBody::initWithLocalPath(path, "");
  EXPECT_EQ(image->type(), QXMessageBodyTypeImage);
  EXPECT_EQ(image->displayName(), "");
  EXPECT_EQ(image->localPath(), path);
  // Unlike a file or voice body, an image body does not measure its file here: the same five-byte
  // file gives 0.
  EXPECT_EQ(image->fileLength(), 0);
  EXPECT_EQ(image->downloadStatus(), QXDownloadStatusPending);
  EXPECT_EQ(image->thumbnailDownloadStatus(), QXDownloadStatusPending);
  EXPECT_EQ(QXImageMessageBody::initWithLocalPath(path, "pic.jpg")->displayName(), "pic.jpg");

  auto text = QXTextMessageBody::initWithText("");
  EXPECT_EQ(text->text(), "");
  auto place = QXLocationMessageBody::initWithLatitude(39.9, 116.4, "Beijing");
  EXPECT_EQ(place->type(), QXMessageBodyTypeLocation);
  EXPECT_DOUBLE_EQ(place->longitude(), 116.4);
  EXPECT_EQ(place->address(), "Beijing");
}

TEST_F(BodyTest, DataIsWrittenToItsOwnChatBufferFile) {
  // The virtual clock stands still: every file is made in one millisecond.
  auto image = QXImageMessageBody::initWithData("png bytes", "image.png");
  EXPECT_EQ(image->type(), QXMessageBodyTypeImage);
  EXPECT_EQ(image->displayName(), "image.png");
  // Kept for the checks after the second body is made, which show that this file was not
  // overwritten.
  const std::string path = image->localPath();
  EXPECT_TRUE(inChatBuffer(path)) << path;
  // The extension of the stored file is taken from the display name.
  EXPECT_TRUE(path.ends_with(".png")) << path;
  EXPECT_EQ(contents(path), "png bytes");

  auto second = QXImageMessageBody::initWithData("other bytes", "image.png");
  // Both bodies have the same display name and the same time stamp, so the file name needs
  // something more than these two to be unique. Otherwise the second write would replace the first
  // picture.
  EXPECT_NE(second->localPath(), path);
  EXPECT_EQ(contents(path), "png bytes");
  EXPECT_EQ(contents(second->localPath()), "other bytes");

  auto file = QXFileMessageBody::initWithData("notes", "notes");
  EXPECT_TRUE(inChatBuffer(file->localPath()));
  // "notes" has no dot, so the stored file has no extension either, while the display name is kept
  // as given.
  EXPECT_EQ(ns::pathExtension(file->localPath()), "");
  EXPECT_EQ(file->fileLength(), 5);
  EXPECT_EQ(file->displayName(), "notes");
  // An extension that could leave the folder is not used.
  EXPECT_TRUE(inChatBuffer(QXFileMessageBody::initWithData("x", "x.\\..\\evil")->localPath()));
  // Without bytes no path is recorded, even though a usable name was given.
  EXPECT_EQ(QXFileMessageBody::initWithData("", "empty.txt")->localPath(), "");

  // Picture and thumbnail data: no extension, a "thumb_" file named in any case.
  auto both = QXImageMessageBody::initWithDataThumbnailData("big", "small");
  EXPECT_TRUE(inChatBuffer(both->localPath()));
  EXPECT_EQ(contents(both->localPath()), "big");
  EXPECT_EQ(both->displayName(), "");
  // The thumbnail is told apart by the prefix of its file name, as both files lie in the chat
  // buffer.
  EXPECT_NE(both->thumbnailLocalPath().find("/thumb_"), std::string::npos);
  EXPECT_EQ(contents(both->thumbnailLocalPath()), "small");
  // With both data empty the picture has no path, but the thumbnail still gets a fresh one in the
  // chat buffer. A thumbnail path therefore does not prove that there was thumbnail data.
  auto noThumbnail = QXImageMessageBody::initWithDataThumbnailData("", "");
  EXPECT_EQ(noThumbnail->localPath(), "");
  EXPECT_TRUE(inChatBuffer(noThumbnail->thumbnailLocalPath()));
  EXPECT_NE(noThumbnail->thumbnailLocalPath(), both->thumbnailLocalPath());
}

TEST_F(BodyTest, VideoThumbnailIsTheUprightFrameAtOneSecondOrAPathWithoutPicture) {
  // The text "movie" is never decoded. The frame, length and rotation come from the preset
  // registered below for this path.
  const std::string movie = fileWith("clip.mp4", "movie");
  // Stored 40 x 30, shown turned a quarter clockwise.
  av::URLAsset::presetMovie(movie, {ui::Image::withColor(ui::Color::rgb(0, 1, 0), {40, 30}), 3.0,
                                    ui::AffineTransform::rotation(std::numbers::pi / 2)});
  auto video = QXVideoMessageBody::initWithLocalPath(movie, "clip.mp4");
  EXPECT_EQ(video->type(), QXMessageBodyTypeVideo);
  EXPECT_EQ(video->localPath(), movie);
  EXPECT_EQ(video->displayName(), "clip.mp4");
  // As with an image, the length stays 0 and the download pending when the body is made from a
  // path.
  EXPECT_EQ(video->fileLength(), 0);
  EXPECT_EQ(video->downloadStatus(), QXDownloadStatusPending);
  EXPECT_TRUE(inChatBuffer(video->thumbnailLocalPath()));
  auto thumbnail = ui::Image::withContentsOfFile(video->thumbnailLocalPath());
  ASSERT_NE(thumbnail, nullptr);
  // The quarter turn swaps the sides: the stored 40 x 30 frame must come out as 30 x 40.
  EXPECT_EQ(thumbnail->pixelWidth(), 30);
  EXPECT_EQ(thumbnail->pixelHeight(), 40);

  // A movie too short for a frame at 1 s, and one that is no movie.
  av::URLAsset::presetMovie(movie, {ui::Image::withColor(ui::Color::rgb(0, 1, 0), {40, 30}), 0.5,
                                    ui::AffineTransform::identity()});
  // The new preset replaces the three-second movie at the same path. The second file has no preset
  // at all, so it is not a movie to the asset class.
  for (const std::string& path : {movie, fileWith("plain.mp4", "text")}) {
    auto noFrame = QXVideoMessageBody::initWithLocalPath(path, "");
    EXPECT_TRUE(inChatBuffer(noFrame->thumbnailLocalPath())) << path;
    // The body names a thumbnail path although no image can be loaded from it, so code using the
    // path must be ready for a failed load.
    EXPECT_EQ(ui::Image::withContentsOfFile(noFrame->thumbnailLocalPath()), nullptr);
  }
  // Even an empty movie path gets a thumbnail path of its own.
  EXPECT_TRUE(inChatBuffer(QXVideoMessageBody::initWithLocalPath("", "")->thumbnailLocalPath()));
}

TEST_F(BodyTest, PathsStoredUnderAnOlderHomeAreReRootedAndWrittenBack) {
  // Stands for the application's container before it moved. Only this leading part of a stored
  // path is out of date; what follows, from Documents or Library on, still applies under the
  // current home.
  const std::string old = "/var/mobile/Containers/Data/Application/OLD";
  const std::string now = ns::AppHome::root();
  auto coreImage = std::make_shared<quillon::QXImageMessageBody>();
  coreImage->setLocalPath(old + "/Documents/TamariskoSDK/u/c/a.jpg");
  coreImage->setThumbnailLocalPath(old + "/Library/Caches/thumb_a");
  auto image = QXImageMessageBody::initWithCoreBodyPtr(coreImage);
  // The core body is read before any getter of the wrapper is called, so the rewriting happens
  // while wrapping and not at the first read.
  EXPECT_EQ(coreImage->localPath(), now + "/Documents/TamariskoSDK/u/c/a.jpg");
  EXPECT_EQ(coreImage->thumbnailLocalPath(), now + "/Library/Caches/thumb_a");
  EXPECT_EQ(image->localPath(), coreImage->localPath());

  auto coreVideo = std::make_shared<quillon::QXVideoMessageBody>();
  coreVideo->setThumbnailLocalPath(old + "/Documents/thumb_v");
  // The returned wrapper is dropped on purpose: what counts is the change that wrapping makes to
  // the core body.
  QXVideoMessageBody::initWithCoreBodyPtr(coreVideo);
  EXPECT_EQ(coreVideo->thumbnailLocalPath(), now + "/Documents/thumb_v");

  // A path under the current home stays; a set path reaches the core.
  auto coreFile = std::make_shared<quillon::QXFileMessageBody>();
  coreFile->setLocalPath(now + "/Documents/x.txt");
  auto file = QXFileMessageBody::initWithCoreBodyPtr(coreFile);
  EXPECT_EQ(file->localPath(), now + "/Documents/x.txt");
  // The setter passes the path on as given. A path outside the home is not moved under it.
  file->setLocalPath("/elsewhere/y.txt");
  EXPECT_EQ(coreFile->localPath(), "/elsewhere/y.txt");
  EXPECT_EQ(file->localPath(), "/elsewhere/y.txt");
}

TEST_F(BodyTest, BodiesFromPreviousFormatDictionaries) {
  // The old format's status numbers do not follow the order of the names: 0 is downloading, 1
  // succeeded, 2 failed and 3 pending. The four values are spread over the image, video and voice
  // dictionaries in this test. The thumbnail's size has its own keys, thumbWidth and thumbHeight.
  const ns::Value image = ns::Value::dict({
      {"messageBodyType", 2},
      {"localPath", "/l/a.jpg"},
      {"filename", "a.jpg"},
      {"length", 1200},
      {"url", "http://h/a"},
      {"secret", "s"},
      {"attachmentDownloadStatus", 2},
      {"size", ns::Value::dict({{"width", 640.0}, {"height", 480.0}})},
      {"thumbFilename", "ta.jpg"},
      {"thumbLocalPath", "/l/ta.jpg"},
      {"thumbUrl", "http://h/ta"},
      {"thumbFileLength", 99},
      {"thumbnailDownloadStatus", 0},
      {"thumbSecret", "ts"},
      {"thumbSize", ns::Value::dict({{"thumbWidth", 64.0}, {"thumbHeight", 48.0}})},
  });
  auto imageBody =
      std::dynamic_pointer_cast<QXImageMessageBody>(QXMessageUtil::bodyWithDictionary(image));
  // The dynamic cast gives null for a body of another class, so this also checks the class and
  // stops the test before the pointer is used.
  ASSERT_NE(imageBody, nullptr);
  EXPECT_EQ(imageBody->displayName(), "a.jpg");
  EXPECT_EQ(imageBody->localPath(), "/l/a.jpg");
  EXPECT_EQ(imageBody->fileLength(), 1200);
  EXPECT_EQ(imageBody->remotePath(), "http://h/a");
  EXPECT_EQ(imageBody->secretKey(), "s");
  EXPECT_EQ(imageBody->downloadStatus(), QXDownloadStatusFailed);
  EXPECT_EQ(imageBody->size(), (ui::Size{640, 480}));
  EXPECT_EQ(imageBody->thumbnailDisplayName(), "ta.jpg");
  EXPECT_EQ(imageBody->thumbnailLocalPath(), "/l/ta.jpg");
  EXPECT_EQ(imageBody->thumbnailRemotePath(), "http://h/ta");
  EXPECT_EQ(imageBody->thumbnailFileLength(), 99);
  EXPECT_EQ(imageBody->thumbnailDownloadStatus(), QXDownloadStatusDownloading);
  EXPECT_EQ(imageBody->thumbnailSecretKey(), "ts");
  EXPECT_EQ(imageBody->thumbnailSize(), (ui::Size{64, 48}));

  auto video = std::dynamic_pointer_cast<QXVideoMessageBody>(QXMessageUtil::bodyWithDictionary(
      ns::Value::dict({{"messageBodyType", 3},
                       {"localPath", "/l/v.mp4"},
                       {"duration", 12},
                       {"length", 5000},
                       {"size", ns::Value::dict({{"width", 32.0}, {"height", 18.0}})},
                       {"thumbLocalPath", "/l/tv.jpg"},
                       {"thumbnailDownloadStatus", 1}})));
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->duration(), 12);
  EXPECT_EQ(video->fileLength(), 5000);
  // For a video the "size" entry describes the thumbnail, whereas for an image it is the size of
  // the picture itself.
  EXPECT_EQ(video->thumbnailSize(), (ui::Size{32, 18}));
  EXPECT_EQ(video->thumbnailLocalPath(), "/l/tv.jpg");
  EXPECT_EQ(video->thumbnailDownloadStatus(), QXDownloadStatusSucceeded);
  // A stored body names its thumbnail: reading it leaves no file behind.
  EXPECT_TRUE(std::filesystem::is_empty(QXStringUtil::dataBufferPath()));

  auto voice = std::dynamic_pointer_cast<QXVoiceMessageBody>(
      QXMessageUtil::bodyWithDictionary(ns::Value::dict({{"messageBodyType", 5},
                                                         {"localPath", "/l/a.amr"},
                                                         {"filename", "a.amr"},
                                                         {"duration", 7},
                                                         {"attachmentDownloadStatus", 3},
                                                         {"url", ns::Value::null()}})));
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->duration(), 7);
  EXPECT_EQ(voice->displayName(), "a.amr");
  EXPECT_EQ(voice->downloadStatus(), QXDownloadStatusPending);
  // An explicit null for the address reads as an empty text, the same as no address.
  EXPECT_EQ(voice->remotePath(), "");

  auto file = std::dynamic_pointer_cast<QXFileMessageBody>(
      QXMessageUtil::bodyWithDictionary(ns::Value::dict({{"messageBodyType", 6},
                                                         {"localPath", "/l/f.doc"},
                                                         {"filename", "f.doc"},
                                                         {"length", "2048"},
                                                         {"secret", "fs"}})));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->type(), QXMessageBodyTypeFile);
  // The length was given as the text "2048" and is converted to a number.
  EXPECT_EQ(file->fileLength(), 2048);
  EXPECT_EQ(file->secretKey(), "fs");

  // The remaining kinds, and what gives no body.
  struct Case {
    ns::Value dictionary;
    int32_t type;  // 0: no body
  };
  // The kind may also be a text, as the "4" of the location shows. An unknown number, a null or a
  // missing kind gives no body, even when the rest of the dictionary would make a valid text body.
  const std::vector<Case> cases = {
      {ns::Value::dict({{"messageBodyType", 1}, {"text", "hello"}}), QXMessageBodyTypeText},
      {ns::Value::dict({{"messageBodyType", "4"}, {"latitude", 1.5}, {"address", "here"}}),
       QXMessageBodyTypeLocation},
      {ns::Value::dict({{"messageBodyType", 7}, {"action", "act"}}), QXMessageBodyTypeCmd},
      {ns::Value::dict({{"messageBodyType", 9}, {"text", "hello"}}), 0},
      {ns::Value::dict({{"text", "hello"}}), 0},
      {ns::Value::dict({{"messageBodyType", ns::Value::null()}}), 0},
      {ns::Value::dict(), 0},
      {ns::Value(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionary.description());
    auto body = QXMessageUtil::bodyWithDictionary(c.dictionary);
    if (c.type == 0) {
      EXPECT_EQ(body, nullptr);
      continue;
    }
    // Stops the test on a missing body. The static casts after the loop depend on this, since they
    // do not check anything themselves.
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->type(), c.type);
  }
  EXPECT_EQ(std::static_pointer_cast<QXTextMessageBody>(
                QXMessageUtil::bodyWithDictionary(cases[0].dictionary))
                ->text(),
            "hello");
  auto place = std::static_pointer_cast<QXLocationMessageBody>(
      QXMessageUtil::bodyWithDictionary(cases[1].dictionary));
  EXPECT_DOUBLE_EQ(place->latitude(), 1.5);
  // The dictionary has no longitude, and the missing number reads as 0.
  EXPECT_DOUBLE_EQ(place->longitude(), 0);
  EXPECT_EQ(place->address(), "here");
  // The builder for one kind refuses an empty dictionary by itself, without the check of the kind
  // in bodyWithDictionary.
  EXPECT_EQ(QXMessageUtil::_createImageBody(ns::Value::dict()), nullptr);
}

}  // namespace
