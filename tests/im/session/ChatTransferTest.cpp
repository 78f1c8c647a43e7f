// Attachment uploads inside the send loop and downloads into the
// conversation's folder, against the sandbox's IM servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/MessageBodyContent.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "tests/im/session/ChatSendFixture.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;
using ovtest::eventually;

// Uploads are posted to this path, so requests counted on it are uploads. filePath puts a file's
// last path segment behind it to address a single download.
constexpr const char* kChatFiles = "/org/app/chatfiles";

// A file that cannot be opened reads as an empty string, the same as an empty file. Where absence
// matters, the tests ask fileExists instead.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files in a folder (none when it is missing), by path.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // With the error code given, opening a missing folder yields the end iterator instead of
  // throwing, so the loop does not run.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    found.push_back(e.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

// The sandbox's path of a remote file.
std::string filePath(const QXFileMessageBody& body) {
  // The piece from the last slash on is kept, slash included: a remote path ending in
  // /chatfiles/ID becomes /org/app/chatfiles/ID whatever host it names. A remote path without a
  // slash would make substr throw.
  return std::string(kChatFiles) + body.remotePath().substr(body.remotePath().rfind('/'));
}

// Adds attachments to the send fixture: files on disk to upload, and received messages whose files
// the sandbox serves. received leaves a message ready for download, and download then runs one
// transfer to its end.
class ChatTransferTest : public ChatSendTest {
 protected:
  // A file of `size` bytes in the work folder.
  std::string makeFile(const std::string& name, size_t size, char fill = 'x') {
    const std::string path = work.path() + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is used. A size of 0 still creates the file, and a name used twice is overwritten.
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }

  std::shared_ptr<QXMessage> imageMessage(const std::string& path) {
    auto body = std::make_shared<QXImageMessageBody>();
    body->setLocalPath(path);
    body->setDisplayName("photo.jpg");
    return QXMessage::createSendMessage(kUser, "bob", body, QXMessage::CHAT);
  }

  // A received message from `from` with one body of the kind, whose file
  // the sandbox holds (remote path on another host, as peers send them).
  template <class Body>
  std::shared_ptr<QXMessage> received(const std::string& from, const std::string& bytes,
                                      std::shared_ptr<Body>& body) {
    const sandbox::ImFile file = server->model().addFile(bytes, "application/octet-stream");
    server->model().setThumbnail(file.uuid, "THUMB-" + file.uuid);
    body = std::make_shared<Body>();
    body->setRemotePath("https://files.elsewhere.example/org/app/chatfiles/" + file.uuid);
    body->setSecretKey(file.secret);
    body->setDisplayName("clip.bin");
    // File and voice bodies take no thumbnail here, and if constexpr drops the branch for them, so
    // they need no such setters. For the others the thumbnail shares the file's remote path and
    // secret.
    if constexpr (!std::is_same_v<Body, QXFileMessageBody> &&
                  !std::is_same_v<Body, QXVoiceMessageBody>) {
      body->setThumbnailRemotePath(body->remotePath());
      body->setThumbnailSecretKey(file.secret);
    }
    auto m = QXMessage::createReceiveMessage(from, kUser, body, QXMessage::CHAT,
                                             QXMessage::generateMsgId());
    // The remote path and display name must be set by now, since the local names are derived from
    // them. Doing this before storeMessage lets the stored message carry its paths.
    chat->assignLocalPaths(m);
    chat->storeMessage(m, true);
    return m;
  }

  // Downloads with a fresh callback and waits for its outcome.
  std::shared_ptr<Outcome> download(const std::shared_ptr<QXMessage>& m, bool thumbnail) {
    auto outcome = attach(m);
    if (thumbnail)
      chat->downloadMessageThumbnail(m);
    else
      chat->downloadMessageAttachments(m);
    // An ASSERT cannot be used in a function that returns a value, so a timeout is recorded as a
    // failure and the caller still gets the outcome.
    EXPECT_TRUE(outcome->waitDone());
    return outcome;
  }
};

// The size limit is inclusive: 10485760 bytes (10 * 1024 * 1024) go up, one byte more is refused.
// Too big, empty and missing files fail with their own text before any request is made.
TEST_F(ChatTransferTest, AttachmentChecksBeforeAnyUpload) {
  login();
  const std::string missing = work.path() + "/missing.jpg";
  struct Row {
    std::string path;
    bool uploads;
    std::string text;
  } rows[] = {
      {makeFile("limit.jpg", 10485760), true, ""},
      {makeFile("over.jpg", 10485761), false, work.path() + "/over.jpg is too big"},
      {makeFile("empty.jpg", 0), false, work.path() + "/empty.jpg is empty"},
      {missing, false, missing + " not exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const size_t uploads = requests(kChatFiles);
    auto m = imageMessage(row.path);
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(outcome->waitDone());
    const auto& body = static_cast<const QXImageMessageBody&>(*m->bodies()[0]);
    if (row.uploads) {
      EXPECT_EQ(outcome->successes(), 1);
      EXPECT_EQ(requests(kChatFiles), uploads + 1);
      EXPECT_NE(body.remotePath().find("/chatfiles/"), std::string::npos);
      EXPECT_FALSE(body.secretKey().empty());
    } else {
      // This 401 is the code for an attachment that failed its check, not an HTTP status, as no
      // request was made. An upload that was tried and failed ends with 402 in the tests below.
      EXPECT_EQ(outcome->failures(), std::vector<int>{401});
      EXPECT_EQ(outcome->texts(), std::vector<std::string>{row.text});
      EXPECT_EQ(m->status(), QXMessage::FAIL);
      EXPECT_EQ(requests(kChatFiles), uploads);  // the send loop does not try again
    }
  }
}

// One pass is an upload and, on a 401, a token request and a second upload. With one fault the
// second upload succeeds: 2 uploads, 1 token. With six faults the three send attempts use up two
// each: 6 uploads, 3 tokens.
TEST_F(ChatTransferTest, AnUploadAnswered401RefetchesTheTokenAndRepeatsOnce) {
  login();
  struct Row {
    int faults;      // 401 answers in a row
    size_t uploads;  // requests in all
    bool succeeds;
  } rows[] = {
      {1, 2, true},
      // Every attempt's pass gets two 401s; the last attempt reports 402.
      {6, 6, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.faults);
    sandbox::Fault fault;
    fault.status = 401;
    server->setFault(kChatFiles, fault, row.faults);
    const size_t uploads = requests(kChatFiles), tokens = requests(kTokenPath);
    auto m = imageMessage(makeFile("a.jpg", 1000));
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(outcome->waitDone());
    EXPECT_EQ(requests(kChatFiles) - uploads, row.uploads);
    EXPECT_EQ(requests(kTokenPath) - tokens, row.uploads / 2);
    if (row.succeeds) {
      EXPECT_EQ(outcome->successes(), 1);
    } else {
      EXPECT_EQ(outcome->failures(), std::vector<int>{402});
      EXPECT_EQ(m->status(), QXMessage::FAIL);
    }
    server->clearFaults();
  }
}

// uploadFailureRule maps a result to what the upload does next, so it needs no login or server.
// Among these rows the results from -2 to -6 keep their error text, while -1 and the HTTP statuses
// do not; only -5, -6 and 401 lead to a repeat.
TEST_F(ChatTransferTest, FailedUploadRequestsAreRepeatedByTheirResult) {
  using Repeat = QXChatManager::UploadRepeat;
  const struct {
    int result;
    bool keepsText;
    Repeat repeat;
  } rules[] = {
      {-2, true, Repeat::kNone},       {-3, true, Repeat::kNone},
      {-4, true, Repeat::kNone},       {-5, true, Repeat::kNextHost},
      {-6, true, Repeat::kSameUrl},    {401, false, Repeat::kNewToken},
      {-1, false, Repeat::kNone},      {500, false, Repeat::kNone},
      {404, false, Repeat::kNone},
  };
  for (const auto& r : rules) {
    SCOPED_TRACE(r.result);
    const auto rule = QXChatManager::uploadFailureRule(r.result);
    EXPECT_EQ(rule.keepsErrorText, r.keepsText);
    EXPECT_EQ(rule.repeat, r.repeat);
  }
}

TEST_F(ChatTransferTest, AnUploadThatCannotReachItsHostTriesTheNextRestHostOnce) {
  login();
  // The first REST host speaks no protocol the client knows (-5); the next
  // one is the sandbox.
  const std::string rest = R"({"hosts":[{"ip":"127.0.0.1:1","protocol":"nohttp"},{"ip":")" +
                           serverAddress() + R"(","protocol":"http"}]})";
  // The order of the hosts matters: the unusable one must come first to be the current host when
  // the upload starts.
  ASSERT_EQ(manager->dnsManager()
                ->parseDnsServer(serverList(R"("valid_before":"0")",
                                            R"({"hosts":[{"ip":"127.0.0.1","port":"6717"}]})", rest),
                                 false)
                ->code,
            0);
  LogLines log;
  auto m = imageMessage(makeFile("n.jpg", 500));
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(outcome->waitDone());
  EXPECT_EQ(outcome->successes(), 1) << ::testing::PrintToString(outcome->failures());
  EXPECT_EQ(requests(kChatFiles), 1u);
  // One failure line together with one success means that a single change of host was enough.
  EXPECT_EQ(log.count("uploadAttachments failed: -5"), 1);
}

TEST_F(ChatTransferTest, TransportFailuresAreNotRepeatedWithinAnAttempt) {
  login();
  // -2: the server drops the connection; each of the three attempts makes
  // one request, and the last reports 402.
  {
    LogLines log;
    sandbox::Fault drop;
    drop.dropConnection = true;
    // Three faults match three attempts of one request each. Were a dropped request repeated
    // within its attempt, the faults would run out early and the fourth request would succeed.
    server->setFault(kChatFiles, drop, 3);
    auto m = imageMessage(makeFile("d.jpg", 500));
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(driveUntil([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->failures(), std::vector<int>{402});
    EXPECT_EQ(requests(kChatFiles), 3u);
    EXPECT_EQ(log.count("uploadAttachments failed: -2"), 3);
    server->clearFaults();
  }
  // -3: nothing listens on the REST host.
  {
    const std::string rest = R"({"hosts":[{"ip":"127.0.0.1:1","protocol":"http"}]})";
    ASSERT_EQ(manager->dnsManager()
                  ->parseDnsServer(serverList(R"("valid_before":"0")",
                                              R"({"hosts":[{"ip":"127.0.0.1","port":"6717"}]})",
                                              rest),
                                   false)
                  ->code,
              0);
    LogLines log;
    auto m = imageMessage(makeFile("c.jpg", 500));
    auto outcome = attach(m);
    chat->sendMessage(m);
    ASSERT_TRUE(driveUntil([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->failures(), std::vector<int>{402});
    EXPECT_EQ(log.count("uploadAttachments failed: -3"), 3);
    EXPECT_EQ(m->status(), QXMessage::FAIL);
  }
}

TEST_F(ChatTransferTest, AVideoUploadsItsThumbnailFirstAndTheWireCarriesItsRemotePath) {
  login();
  auto body = std::make_shared<QXVideoMessageBody>();
  // Letters and sizes differ so that the two uploads can be told apart in the server's log: 100
  // times t for the thumbnail, 4000 times v for the video.
  body->setLocalPath(makeFile("v.mp4", 4000, 'v'));
  body->setThumbnailLocalPath(makeFile("v.png", 100, 't'));
  auto m = QXMessage::createSendMessage(kUser, "bob", body, QXMessage::CHAT);
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(outcome->waitDone());
  ASSERT_EQ(outcome->successes(), 1);
  const auto uploads = server->log().forPath(kChatFiles);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].parts.at(0).content, std::string(100, 't'));
  EXPECT_EQ(uploads[1].parts.at(0).content, std::string(4000, 'v'));
  EXPECT_NE(body->thumbnailRemotePath(), body->remotePath());
  EXPECT_FALSE(body->thumbnailSecretKey().empty());

  // The wire message is filled by hand from the same body after the send, when the uploads have
  // already put the remote paths and secrets into it.
  protocol::Message wire(protocol::JID("bob"), nullptr, 1);
  chat->fillMessageBody(m, wire);
  const auto& content = *wire.body()->contents().at(0);
  EXPECT_EQ(content.type(), protocol::MessageBodyContent::kVideo);
  EXPECT_EQ(content.thumbnailRemotePath(), body->thumbnailRemotePath());
  EXPECT_EQ(content.thumbnailSecretKey(), body->thumbnailSecretKey());
  EXPECT_EQ(content.remotePath(), body->remotePath());
}

TEST_F(ChatTransferTest, AnImageWhoseFirstAnswerIsLostIsSentAgainWithoutASecondUpload) {
  login();
  auto m = imageMessage(makeFile("b.jpg", 2000));
  auto outcome = attach(m);
  box->imSync().setFault(sandbox::ImFault::kDropAnswer, 1, 0);
  chat->sendMessage(m);
  ASSERT_TRUE(driveUntil([&] { return outcome->done(); }));
  EXPECT_EQ(outcome->successes(), 1) << ::testing::PrintToString(outcome->failures());
  // The count stays at 1 although the message goes out again, so the second attempt must rely on
  // the result of the first upload.
  EXPECT_EQ(requests(kChatFiles), 1u);
}

TEST_F(ChatTransferTest, ProgressReachesTheCallbackOnWholePercentageChangesOnly) {
  login();
  auto m = imageMessage(makeFile("big.jpg", 6 * 1024 * 1024));
  auto outcome = attach(m);
  chat->sendMessage(m);
  ASSERT_TRUE(outcome->waitDone());
  ASSERT_EQ(outcome->successes(), 1);
  const auto progress = outcome->progress();
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_GE(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(ChatTransferTest, DownloadsComeFromTheRestHostIntoTheLowerCaseConversationFolder) {
  login();
  std::shared_ptr<QXImageMessageBody> image;
  // The sender is written with a capital B while the folder is asked for as bob; the paths below
  // agree only because the folder's name is in lower case.
  auto m = received("Bob", "IMAGE-BYTES", image);
  const std::string folder = database->conversationFolder("bob");
  EXPECT_EQ(folder, paths->appDataPath() + "/alice/bob");
  const std::string uuid = image->remotePath().substr(image->remotePath().rfind('/') + 1);
  // The local name is the remote file's id plus the extension of the display name: clip.bin gives
  // .bin. The thumbnail gets the thumb_ prefix and no extension.
  EXPECT_EQ(image->localPath(), folder + "/" + uuid + ".bin");
  EXPECT_EQ(image->thumbnailLocalPath(), folder + "/thumb_" + uuid);

  // The image thumbnail asks for the thumbnail with the secret.
  download(m, true);
  EXPECT_EQ(readFile(image->thumbnailLocalPath()), "THUMB-" + uuid);
  EXPECT_EQ(image->thumbnailDownloadStatus(), QXMessageBody::SUCCEEDED);
  // download has waited for the outcome, so the last logged request is the thumbnail's. It must be
  // read before the next download adds its own.
  auto request = server->log().last();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->header("thumbnail").value_or(""), "true");
  EXPECT_EQ(request->header("share-secret").value_or(""), image->secretKey());
  EXPECT_EQ(request->header("authorization").value_or("").rfind("Bearer ", 0), 0u);
  download(m, false);
  EXPECT_EQ(readFile(image->localPath()), "IMAGE-BYTES");
  EXPECT_FALSE(fileExists(folder + "/tmp_" + uuid + ".bin"));
  EXPECT_EQ(database->loadMessage(m->msgId())->msgId(), m->msgId());

  // A video's thumbnail goes without the thumbnail line: the file itself.
  std::shared_ptr<QXVideoMessageBody> video;
  // received gives the video a thumbnail path equal to its file's path, and the server holds a
  // separate THUMB text for it, so getting VIDEO-BYTES shows that the plain file was served.
  auto v = received("Bob", "VIDEO-BYTES", video);
  download(v, true);
  EXPECT_EQ(readFile(video->thumbnailLocalPath()), "VIDEO-BYTES");
  EXPECT_FALSE(server->log().last()->header("thumbnail").has_value());

  // Removing the conversation (any case) removes its files.
  chat->removeConversation("BOB", true);
  EXPECT_FALSE(fileExists(image->localPath()));
  EXPECT_FALSE(fileExists(video->thumbnailLocalPath()));
}

TEST_F(ChatTransferTest, AFailedDownloadReports403AndLeavesTheFileAsItWas) {
  login();
  std::shared_ptr<QXFileMessageBody> file;
  auto m = received("bob", "NEW", file);
  // With old content at the destination, the test shows that a failed download neither truncates
  // nor removes the file: the new bytes may take its place only after success.
  std::ofstream(file->localPath()) << "OLD";
  file->setRemotePath(file->remotePath() + "-gone");  // 404
  auto outcome = download(m, false);
  EXPECT_EQ(outcome->failures(), std::vector<int>{403});
  EXPECT_EQ(file->downloadStatus(), QXMessageBody::FAILED);
  EXPECT_EQ(readFile(file->localPath()), "OLD");
}

TEST_F(ChatTransferTest, HostileRemotePathsAndNamesStayInTheFolderOrFailWith403) {
  login();
  // The remote paths lack a scheme or a file part, climb with dots, or hold a NUL or a backslash;
  // two display names carry slashes and dots, since the name's extension goes into the local path.
  // The length 23 keeps the NUL and the y behind it in the string.
  struct Row {
    std::string remotePath;
    std::string displayName;
  } rows[] = {
      {"evil.example/x", "a.jpg"},
      {"http://evil.example", "a.jpg"},
      {"http://evil.example/chatfiles/..", "a"},
      {"http://evil.example/a/../../x", "a.jpg"},
      {"http://evil.example/f", "z./x"},
      {"http://evil.example/f", "a/../../../.."},
      {std::string("http://evil.example/x\0y", 23), "a.jpg"},
      {"http://evil.example/x\\..", "a.jpg"},
  };
  const std::string folder = database->conversationFolder("bob");
  const std::string rest = manager->restBaseUrl(false, false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.remotePath + " " + row.displayName);
    std::shared_ptr<QXFileMessageBody> file;
    auto m = received("bob", "x", file);
    file->setRemotePath(row.remotePath);
    file->setDisplayName(row.displayName);
    // received assigned paths from its own harmless names, so they have to be derived again from
    // the row's values.
    chat->assignLocalPaths(m);
    if (!file->localPath().empty()) {
      EXPECT_TRUE(QXPathUtil::isInsideFolder(file->localPath(), folder)) << file->localPath();
    }
    std::string url, secret, local;
    chat->attachmentDownloadSource(*file, false, url, secret, local);
    if (!url.empty()) {
      // The slash after the base URL matters: without it a longer host name that merely starts
      // with the same text would pass.
      EXPECT_EQ(url.rfind(rest + "/", 0), 0u) << url;
    }
    const size_t before = server->log().size();
    auto outcome = download(m, false);
    EXPECT_EQ(outcome->failures(), std::vector<int>{403});
    // With no URL or no local path the download must end before any request. Otherwise one may go
    // out, and only the 403 is required.
    if (url.empty() || local.empty()) {
      EXPECT_EQ(server->log().size(), before);
    }
  }
}

TEST_F(ChatTransferTest, ALogoutDuringADownloadReportsAndWritesNothing) {
  login();
  std::shared_ptr<QXFileMessageBody> file;
  auto m = received("bob", "LATE", file);
  const std::string path = file->localPath();
  sandbox::Fault slow;
  // The delay of 500 ms leaves room to log out between request and answer. The wait of 1500 ms
  // further down outlasts it, so a late callback would be noticed.
  slow.delay = 500ms;
  server->setFault("", slow, 1);
  auto outcome = attach(m);
  chat->downloadMessageAttachments(m);
  // The temporary file is made just before the request goes out.
  const std::string downloads = database->downloadsFolder();
  ASSERT_TRUE(eventually([&] { return filesIn(downloads).size() == 1; }));
  chat->onDestroy();
  session->logout();
  EXPECT_FALSE(outcome->waitDone(std::chrono::milliseconds(1500)));
  EXPECT_FALSE(fileExists(path));
  EXPECT_TRUE(eventually([&] { return filesIn(downloads).empty(); }));
}

// The core's end cancels its transfer scope while an attachment comes down
// half way and an upload waits for its answer: both end at once, long
// before their time limit. The download leaves nothing, neither its
// temporary file nor a file at its place, and is pending again (not
// failed); the upload's send fails as cancelled.
TEST_F(ChatTransferTest, TheEndCutsADownloadAndAnUploadUnderWayAndLeavesNothing) {
  login();
  std::shared_ptr<QXVoiceMessageBody> voice;
  auto m = received("bob", std::string(4096, 'v'), voice);
  // 2048 of the 4096 bytes go out, then the next chunk waits 100 s, so the download is stuck half
  // way. The fault is set on this one file's path, apart from the upload's.
  server->setFault(filePath(*voice), sandbox::Fault{.chunkBytes = 2048, .chunkDelay = 100s});
  server->setFault(kChatFiles, sandbox::Fault{.delay = 100s});
  auto photo = imageMessage(makeFile("photo.jpg", 1000));
  auto sent = attach(photo);
  chat->sendMessage(photo);
  chat->downloadMessageAttachments(m);
  const std::string downloads = database->downloadsFolder();
  // Half of the file is on its way; the rest stalls.
  ASSERT_TRUE(eventually(
      [&] { return server->pausedAnswers() == 2 && filesIn(downloads).size() == 1; }));
  manager->transferScope()->cancel();
  EXPECT_TRUE(driveUntil([&] { return sent->done(); }));
  EXPECT_EQ(sent->failures(), std::vector<int>{QXError::FILE_UPLOAD_FAILED});
  EXPECT_EQ(sent->texts(), std::vector<std::string>{"cancelled"});
  // The queue is polled down to 0 first, because the status and the files are settled only once
  // the download has ended.
  EXPECT_TRUE(eventually([&] { return chat->downloadQueue()->pendingCount() == 0; }));
  EXPECT_EQ(voice->downloadStatus(), QXMessageBody::PENDING);
  EXPECT_EQ(filesIn(downloads), std::vector<std::string>{});
  EXPECT_FALSE(fileExists(voice->localPath()));
  server->clearFaults();
}

// What a crash left in the downloads folder goes; the temporary file of a
// download under way stays, and that download lands whole.
TEST_F(ChatTransferTest, TheSweepRemovesWhatACrashLeftAndKeepsTheDownloadsUnderWay) {
  login();
  std::shared_ptr<QXFileMessageBody> file;
  auto m = received("bob", "WHOLE", file);
  // Holding the request keeps the download under way for as long as the test needs, with no timing
  // involved.
  server->holdRequests(filePath(*file));
  auto outcome = attach(m);
  chat->downloadMessageAttachments(m);
  const std::string downloads = database->downloadsFolder();
  // The temporary file is made before the request goes out, so once the request is held the file
  // is there to be listed.
  ASSERT_TRUE(eventually([&] { return server->heldCount() == 1; }));
  const auto underWay = filesIn(downloads);
  ASSERT_EQ(underWay.size(), 1u);
  const std::string left = downloads + "/tmp_1_AbCdEf";
  std::ofstream(left) << "half";
  chat->removeDownloadLeftovers();
  // One comparison covers both halves: the leftover is gone and the file under way is still
  // listed.
  EXPECT_EQ(filesIn(downloads), underWay);
  server->releaseHeld();
  ASSERT_TRUE(outcome->waitDone());
  EXPECT_EQ(outcome->successes(), 1);
  EXPECT_EQ(readFile(file->localPath()), "WHOLE");
  EXPECT_EQ(filesIn(downloads), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillon::testing
