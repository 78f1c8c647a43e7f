// The homework-share page screen against the sandbox: its page (the web
// server's share page) asks for the panels, photos picked and cropped and a
// tone recorded on the virtual clock are uploaded to the app API (which
// checks the signature and the file list), the page hears the stored
// addresses, and the share reaches the sandbox's IM server as an image
// message in the demo class group.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "chat/ChatViewController.h"
#include "chat/CustomMessageExt.h"
#include "im/client/QXClient.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXImageUtil.h"
#include "im/client/QXMessage.h"
#include "im/client/QXOptions.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "kit/Additions/NotificationAdditions.h"
#include "media/MediaRecordView.h"
#include "media/MediaTakePicView.h"
#include "media/OVPhotoBrowser.h"
#include "media/RZCropViewController.h"
#include "media/TakeMediaViewController.h"
#include "platform/av/AudioRecorder.h"
#include "platform/av/AudioSession.h"
#include "platform/av/Authorization.h"
#include "platform/av/ImagePickerController.h"
#include "platform/av/PcmSource.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/script/Context.h"
#include "platform/services/Analytics.h"
#include "platform/services/Reachability.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Screen.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/support/RampImage.h"
#include "tests/web/WebScreenFixture.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImRestServer.h"
#include "tools/sandbox/ImSyncServer.h"
#include "web/WBExternal.h"

namespace {

namespace pb = quillon::pb;
using Screen = Counting<TakeMediaViewController>;

// It has no leading slash because it is appended straight to the app API's base URL. The same
// string keys the request log, the scripted replies and the faults, so all of them must change
// together.
constexpr const char* kUploadPath = "v1/user/file/upload.vpage";
// The chat screen underneath, the page's query string and the expected recipient of the share all
// use this one id.
constexpr const char* kClassGroup = "1200040301";

// The sizes a form's "file_info" lists, in order (-1 for a missing size).
std::vector<int64_t> listedSizes(const sandbox::RecordedRequest& request, const std::string& type) {
  // A request without the field, or with text that does not parse, gives an empty list, which then
  // fails the caller's comparison. An entry of the wrong type is reported by the EXPECT but its
  // size is still listed, so the lengths stay comparable.
  std::vector<int64_t> sizes;
  auto info = request.form.find("file_info");
  if (info == request.form.end())
    return sizes;
  auto parsed = ns::JSON::parse(info->second);
  if (!parsed.ok())
    return sizes;
  for (size_t i = 0; i < parsed.value().count(); ++i) {
    const ns::Value& entry = parsed.value().at(i);
    EXPECT_EQ(entry["type"].stringValue(), type);
    sizes.push_back(entry["size"].isNumber() ? entry["size"].longLongValue() : -1);
  }
  return sizes;
}

std::vector<sandbox::RecordedPart> fileParts(const sandbox::RecordedRequest& request) {
  // A part without a filename is an ordinary form field. The rest keep their order in the request,
  // which the tests match against the order of the photo strip.
  std::vector<sandbox::RecordedPart> parts;
  for (const auto& part : request.parts)
    if (!part.filename.empty())
      parts.push_back(part);
  return parts;
}

// An image message the IM server received from the parent.
struct SentImage {
  std::string to;
  // The kind of chat the message went to, such as a group chat. That the content is an image was
  // already checked when the struct was filled.
  pb::MessageBody::Type type;
  // Keyed by name, so the size counts distinct names. If a name came twice, the later value would
  // win.
  std::map<std::string, pb::KeyValue> exts;
  // Stays empty when the IM server's model has no file under the message's remote path, so a
  // picture comparison fails instead of the lookup.
  std::string bytes;  // the uploaded picture
};

}  // namespace

// Each test opens the share screen over a chat screen, drives it by tapping page elements and
// panel buttons, and then reads the sandbox's logs and the page's own state. The helpers that use
// ASSERT leave only themselves on failure; the calling test runs on, so the first failure reported
// is the one to look at.
class TakeMediaTest : public WebScreenTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below already use the sandbox.
    WebScreenTest::SetUp();
    ASSERT_TRUE(AppConfig::setLogServerRoot(box->logServer().baseUrl()));
    // stored() and the crash record check read these logs through static calls, so they count on
    // starting without an earlier test's entries.
    TVorClick::resetForTesting();
    // The session key is derived the way the sandbox derives it, so the signature over an upload
    // can be verified. The student id is the one in the page's "sid" parameter.
    TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
        {{"user_id", 20001},
         {"session_key", sandbox::AppApiServer::sessionKeyFor("13800000000")},
         {"students", ns::Value::array({ns::Value::dict({{"student_id", 30001}})})}}));
    av::Authorization::reset();
    av::Authorization::setMicrophone(av::AuthorizationStatus::Authorized);
    // Recordings come from a generated tone, so they do not depend on a real microphone.
    av::AudioRecorder::setDefaultSource([] { return av::PcmSource::sine(440); });
    QXClient::sharedClient().resetForTesting();
  }

  // The recorder is reached through the screen's panel, so it has to be stopped and its queue
  // emptied before the screen is dropped. The shared objects are reset after that, and the base
  // tears down last, mirroring the set-up.
  void TearDown() override {
    if (auto voice = recordPanel(); voice && voice->recorder())
      voice->recorder()->stop();
    settle();
    screen.reset();
    chat.reset();
    QXClient::sharedClient().resetForTesting();
    av::AudioRecorder::setDefaultSource(nullptr);
    av::Authorization::reset();
    svc::Reachability::shared().reset();
    WebScreenTest::TearDown();
  }

  // The IM client set up against the sandbox, the demo parent logged in.
  void logInChat() {
    // The options are complete before the client is initialised, and the login comes last. Both
    // calls return something that tests false on success, hence ASSERT_FALSE.
    auto options = std::make_shared<QXOptions>();
    options->setupAppkey(StartupSettings::kIMAppKeyProduction);
    options->setServerListUrl(box->imRest().serverListUrl());
    options->setApnsCertName("orvanta");
    options->setWorkPath(ns::AppHome::documents() + "/im");
    auto& client = QXClient::sharedClient();
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    ASSERT_FALSE(client.loginWithUsername(kParent, kParentPassword));
  }

  // The share screen pushed over the class group's chat screen, as the chat
  // opens it, its page loaded.
  void open(bool withChat = true, const std::string& page = "") {
    // Every call builds a new chat, navigation controller and screen, so a test may open several
    // times and load counts and panels start afresh. Without withChat the chat screen still lies
    // underneath; the share screen is just not told of it.
    chat = ChatViewController::initWithConversationChatter(kClassGroup, 1);
    nav = showInNavigation(chat);
    screen = std::make_shared<Screen>();
    screen->webLinkUrlStr = page.empty() ? box->web().baseUrl() +
                                               "view/mobile/parent/share_hm?sid=30001&"
                                               "quil_lon_group_id=" +
                                               kClassGroup
                                         : page;
    // The addresses and the chat are set before the push, so they are in place when the screen
    // loads its page.
    screen->uploadMediaUrlStr = box->appApi().baseUrl() + kUploadPath;
    if (withChat)
      screen->chatViewController = chat;
    nav->pushViewController(screen, false);
    // A load that fails counts here too: the test with an unreachable page also gets past this
    // wait, and then looks at the recorded failure.
    ASSERT_TRUE(waitForLoads(*screen, 1));
  }

  void tapPage(const std::string& text) {
    // The tap only makes the page ask. Draining the main loop lets the resulting request act, so a
    // panel can be looked up as soon as this returns.
    ASSERT_TRUE(screen->webView->tapElement(text)) << text;
    dispatch::RunLoop::main().drain();
  }
  // A value of the page, through JSON.
  ns::Value page(const std::string& expression) {
    // The web view hands back only text, so the value is written as JSON in the page and parsed
    // again here. That way objects, numbers and strings keep their types.
    auto text = screen->webView->stringByEvaluatingJavaScriptFromString("JSON.stringify(" +
                                                                        expression + ")");
    // A length such as 1 or a bare string is neither an object nor an array, so the parser must
    // accept fragments. Text that does not parse gives an empty Value.
    auto parsed = ns::JSON::parse(text, {.allowFragments = true});
    return parsed.ok() ? parsed.value() : ns::Value();
  }
  // Runs the main loop until the number reaches at least count. The result says whether it got
  // there, so callers have to assert it.
  bool waitForPage(const std::string& expression, int64_t count) {
    return dispatch::RunLoop::main().runUntil(
        [&] { return page(expression).longLongValue() >= count; });
  }

  // The screen refers to its panel weakly, so this is null once the panel is gone. The pointer
  // returned is a strong one: a test that keeps it keeps the panel alive even after it has left
  // the screen.
  std::shared_ptr<MediaTakePicView> photoPanel() const {
    return screen ? screen->myTakePicView.lock() : nullptr;
  }
  std::shared_ptr<MediaRecordView> recordPanel() const {
    return screen ? screen->myRecordView.lock() : nullptr;
  }

  // Picks a photo from the album into the panel's strip (crop confirmed).
  void pickPhoto(int side) {
    // Goes the whole way a parent would: album button, picker, file, crop screen, confirm. Each
    // ASSERT guards the pointer that the next step uses.
    auto panel = photoPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(ui::testing::tap(panel->btnPhoto()));
    auto picker =
        std::dynamic_pointer_cast<av::ImagePickerController>(nav->presentedViewController());
    ASSERT_TRUE(picker);
    // The side length names the file and sizes the picture. Different sides therefore give
    // different pictures, by which the tests tell the photos and their order apart, while the same
    // side writes the same file again.
    const std::string path = (dir_ / ("photo" + std::to_string(side) + ".png")).string();
    ASSERT_TRUE(ns::FileManager::writeAtomically(path, *ovtest::rampImage(side, side)->pngData()));
    ASSERT_TRUE(picker->pickFile(path));
    auto crop = std::dynamic_pointer_cast<RZCropViewController>(picker->topViewController());
    ASSERT_TRUE(crop);
    ASSERT_TRUE(ui::testing::tap(crop->btnCamera()));
    // The picker must be gone before the next photo, or the next call would find this one still
    // presented.
    ASSERT_FALSE(nav->presentedViewController());
  }

  // "拍照", two photos, "上传": the upload is under way.
  void confirmTwoPhotos(int first = 40, int second = 48) {
    // Asking again gives a new, empty panel, so the strip holds exactly the two photos picked
    // here. This returns without waiting for the reply; callers wait for the page to hear of it.
    tapPage("拍照");
    pickPhoto(first);
    pickPhoto(second);
    ASSERT_EQ(photoPanel()->imgViewArr().size(), 2u);
    ASSERT_TRUE(ui::testing::tap(photoPanel()->btnSure()));
  }

  // Lets the recorder's queue and the main queue run what they hold.
  void settle() {
    // Work on the recorder's queue can post to the main queue and the other way round, so one pass
    // may leave something behind. The panel is looked up again in each round because a drain can
    // take it away.
    for (int i = 0; i < 3; ++i) {
      if (auto voice = recordPanel(); voice && voice->recorder())
        voice->recorder()->queue().sync([] {});
      dispatch::RunLoop::main().drain();
    }
  }
  // "录音", `seconds` of tone, stopped: the recording waits for "确定".
  void recordVoice(double seconds) {
    tapPage("录音");
    auto voice = recordPanel();
    ASSERT_TRUE(voice);
    ASSERT_TRUE(ui::testing::tap(voice->playBtn()));
    // The start is not immediate, so the clock must not move before the panel says it is
    // recording; time advanced earlier would be missing from the recording.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return voice->recording(); }));
    settle();
    // The tiny margin absorbs rounding in the repeated addition. With buffers of 0.1 s, for
    // example, ten additions give slightly less than 1.0, and without the margin a one-second
    // recording would get an eleventh buffer.
    for (double t = 0; t < seconds - 1e-9; t += av::AudioRecorder::kBufferDuration) {
      advance(av::AudioRecorder::kBufferDuration);
      // Each buffer is worked off before the clock moves on, so the recording's length follows the
      // virtual time.
      settle();
    }
    // The same button starts and stops. Settling afterwards lets the recorder finish, so that the
    // file and the state are final when this returns.
    ASSERT_TRUE(ui::testing::tap(voice->playBtn()));
    settle();
    ASSERT_EQ(voice->state(), MediaRecordView::kStateRecorded);
  }

  static std::vector<std::string> toasts() {
    // Only entries that show plain text count as toasts. They keep the order of the history, so
    // the last one is the newest since the history was last cleared.
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && e.mode == "text")
        out.push_back(e.detail);
    return out;
  }
  static std::string lastToast() {
    const auto all = toasts();
    // The placeholder avoids calling back() on an empty vector and makes a failed comparison
    // readable.
    return all.empty() ? "(none)" : all.back();
  }
  // The progress HUD with this text was shown and then hidden.
  static bool shownAndHidden(const std::string& text) {
    // A hide counts only after a show with the same text, so a stray hide earlier in the history
    // does not satisfy the check.
    bool shown = false, hidden = false;
    for (const auto& e : ui::testing::hudHistory()) {
      shown = shown || (e.action == "show" && e.detail == text);
      hidden = hidden || (shown && e.action == "hide" && e.detail == text);
    }
    return shown && hidden;
  }
  // Looks at the events already handed to analytics, whereas stored() looks at the log entries
  // kept for later. An event without a label compares as an empty one.
  static bool sent(const std::string& module, const std::string& label) {
    for (const auto& e : svc::Analytics::shared().events())
      if (e.eventId == module && e.label.value_or("") == label)
        return true;
    return false;
  }
  static bool stored(const std::string& op) {
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = 0; i < logs.count(); ++i)
      if (logs.at(i)["op"].stringValue() == op)
        return true;
    return false;
  }

  // The image messages the IM server received from the parent.
  static std::vector<SentImage> sentImages() {
    // The list is rebuilt from the server's whole log at each call, in order of arrival. Index 1
    // is therefore the second share of the test, not the newest since the last call.
    std::vector<SentImage> out;
    for (const auto& frame : box->imSync().received(sandbox::ImSyncServer::kCommandSync)) {
      pb::CommSyncUL upload;
      pb::MessageBody body;
      // The order of the conditions matters: the frame is parsed before its meta is read, and the
      // body before its contents, whose count must be one before element 0 is touched. Anything
      // else the client synchronises is skipped.
      if (frame.user != kParent || !upload.ParseFromString(frame.payload) || !upload.has_meta() ||
          upload.meta().ns() != pb::Meta_NameSpace_CHAT ||
          !body.ParseFromString(upload.meta().payload()) || body.contents_size() != 1 ||
          body.contents(0).type() != pb::MessageBody_Content_Type_IMAGE)
        continue;
      SentImage image{body.to().name(), body.type(), {}, {}};
      for (const auto& kv : body.exts())
        image.exts[kv.key()] = kv;
      // The file's id is whatever follows the last slash, so "a/b/xyz" gives "xyz". Without a
      // slash, rfind gives npos, adding one wraps to 0, and the whole text is taken as the id.
      const std::string& remote = body.contents(0).remotepath();
      if (auto file = box->imRest().model().file(remote.substr(remote.rfind('/') + 1)))
        image.bytes = file->bytes;
      out.push_back(std::move(image));
    }
    return out;
  }
  static bool waitForSentImages(size_t n) {
    return dispatch::RunLoop::main().runUntil([&] { return sentImages().size() >= n; });
  }
  // A picture as the chat manager sends it (scaled and re-encoded).
  ns::Data asSent(const ns::Data& jpeg) {
    // One path is reused for each picture, so the old file is removed first. If compressing
    // failed, the result would be empty and not the previous picture, which might match by
    // accident.
    const std::string path = (dir_ / "as_sent.jpg").string();
    ns::FileManager::remove(path);
    EXPECT_TRUE(QXImageUtil::compressImage(ui::Image::withData(jpeg), path,
                                           QXImageMessageBody::kDefaultCompressRatio));
    return ns::FileManager::read(path).value_or("");
  }
  // A missing entry reads differently from an empty one, which matters for the title: it must be
  // present even when the page gave none. Entries that are not strings, such as the image flag,
  // are read through their own accessors instead.
  static std::string text(const SentImage& image, const std::string& key) {
    auto it = image.exts.find(key);
    return it == image.exts.end() ? "(missing)" : it->second.string_value();
  }

  // Lets a left screen go: the base screen's delayed network check holds it.
  static void letGo() {
    // The clock is moved past the delayed check, and the drain lets it run and release its hold.
    advance(2.1);
    dispatch::RunLoop::main().drain();
  }

  // Also the root of the navigation stack. It is kept here so that its message list can be read
  // after the share screen has gone.
  std::shared_ptr<ChatViewController> chat;
  // A strong reference, so a test that checks the screen is released has to reset it first.
  std::shared_ptr<Screen> screen;
};

TEST_F(TakeMediaTest, TwoPhotosGoUpInOneSignedPostAndThePageHearsTheirAddresses) {
  open();
  EXPECT_TRUE(screen->navView->isHidden());
  EXPECT_TRUE(nav->isNavigationBarHidden());
  // With both bars hidden the page takes the whole 375 by 667 screen.
  EXPECT_EQ(screen->webView->frame(), ui::Rect(0, 0, 375, 667));
  EXPECT_EQ(screen->KUploadMedia, box->appApi().baseUrl() + kUploadPath);

  tapPage("拍照");
  auto panel = photoPanel();
  ASSERT_TRUE(panel);
  // The panel hangs on the navigation controller's view, not the screen's own, so later checks for
  // "still open" compare against the same view.
  EXPECT_EQ(panel->superview(), nav->view());
  EXPECT_EQ(panel->maxCount, 3);
  EXPECT_EQ(panel->bundleName(), "TakeMedia.bundle");
  pickPhoto(40);
  pickPhoto(48);
  // A copy of the strip, taken before confirming, so the photos can still be compared with the
  // uploaded bytes once the panel closes.
  const auto strip = panel->imgViewArr();
  ASSERT_EQ(strip.size(), 2u);
  ASSERT_TRUE(ui::testing::tap(panel->btnSure()));
  ASSERT_TRUE(waitForPage("qel.task.photos.length", 1));

  // One POST: two JPEG parts at full quality, listed with their sizes; the
  // sandbox verified the signature over "file_info" and kept both.
  auto request = box->appApi().log().last(kUploadPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->status, 200);
  const auto parts = fileParts(*request);
  ASSERT_EQ(parts.size(), 2u);
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].name, "files");
    EXPECT_EQ(parts[i].filename, "img.jpg");
    EXPECT_EQ(parts[i].contentType, "image/jpeg");
    // Compared byte for byte and by index, so this also proves that the parts follow the order of
    // the strip.
    EXPECT_TRUE(parts[i].content == *MediaTakePicView::cellImage(*strip[i])->jpegData(1.0));
  }
  EXPECT_EQ(
      listedSizes(*request, "IMAGE"),
      (std::vector<int64_t>{int64_t(parts[0].content.size()), int64_t(parts[1].content.size())}));
  const auto uploads = box->appApi().uploads();
  ASSERT_EQ(uploads.size(), 2u);
  // The first photo is kept by the screen as the picture for a later share.
  EXPECT_TRUE(*screen->firstImageData() == parts[0].content);

  // The page decoded the quoted text and parsed its JSON.
  const ns::Value heard = page("qel.task.photos[0]");
  EXPECT_EQ(heard["photoId"], ns::Value("p1"));
  ASSERT_EQ(heard["pictures"].count(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const ns::Value& picture = heard["pictures"].at(i);
    // The sandbox's uploads are in the same order as the photos, so a swapped address would show
    // here.
    EXPECT_EQ(picture["url"].stringValue(), uploads[i].url);
    EXPECT_EQ(picture["thumb_url"].stringValue(), uploads[i].url);
    EXPECT_EQ(picture["id"], ns::Value(""));
    EXPECT_EQ(picture["success"], ns::Value(true));
    EXPECT_EQ(picture["errCode"].longLongValue(), 0);
    EXPECT_EQ(picture["errMsg"], ns::Value(""));
  }
  // The upload card went, then the panel.
  EXPECT_TRUE(shownAndHidden(TakeMediaViewController::kPhotoUploadingText));
  // The panel leaves with an animation, so it still has a superview until the virtual clock has
  // passed it.
  advance(MediaTakePicView::kAnimationDuration);
  EXPECT_FALSE(panel->superview());

  // The page's own browser request opens over the navigation controller.
  tapPage("查看图片");
  auto presented =
      std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
  ASSERT_TRUE(presented);
  auto browser = std::dynamic_pointer_cast<OVPhotoBrowser>(presented->viewControllers().front());
  ASSERT_TRUE(browser);
  ASSERT_EQ(browser->photos().size(), 2u);
}

TEST_F(TakeMediaTest, ARecordingGoesUpWithItsDurationAndTheSessionPlaysBack) {
  open();
  recordVoice(2.5);
  auto voice = recordPanel();
  EXPECT_EQ(voice->minTime(), 1.0);
  EXPECT_EQ(voice->maxtime(), 60.0);
  // Noted before confirming, so the uploaded bytes can be compared with the file on disk.
  const std::string path = voice->audioPathArr().front();
  // "确定" lies past the screen's right edge as the panel lays it out; the
  // parent confirms with "上传", which runs the same confirmation.
  ASSERT_TRUE(ui::testing::tap(voice->sureBtn()));
  ASSERT_TRUE(waitForPage("qel.task.records.length", 1));

  auto request = box->appApi().log().last(kUploadPath);
  ASSERT_TRUE(request);
  const auto parts = fileParts(*request);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].filename, "record.mp3");
  EXPECT_EQ(parts[0].contentType, "audio/mp3");
  EXPECT_TRUE(parts[0].content == *ns::FileManager::read(path));
  EXPECT_EQ(listedSizes(*request, "AUDIO"), std::vector<int64_t>{int64_t(parts[0].content.size())});

  const ns::Value heard = page("qel.task.records[0]");
  EXPECT_EQ(heard["recordId"], ns::Value("r1"));
  ASSERT_EQ(heard["records"].count(), 1u);
  EXPECT_EQ(heard["records"].at(0)["url"].stringValue(), box->appApi().uploads().back().url);
  // The page hears milliseconds: 2.5 s of tone becomes 2500.
  EXPECT_DOUBLE_EQ(heard["records"].at(0)["duration"].doubleValue(), 2500);
  EXPECT_EQ(heard["records"].at(0)["success"], ns::Value(true));
  // Recording needs another use of the audio session, so the playback category must be back, with
  // the session active, for the page to play sound afterwards.
  EXPECT_EQ(av::AudioSession::shared().category(), av::kAudioSessionCategoryPlayback);
  EXPECT_TRUE(av::AudioSession::shared().isActive());
  EXPECT_TRUE(shownAndHidden(TakeMediaViewController::kVoiceUploadingText));
  advance(MediaRecordView::kShowSeconds);
  EXPECT_FALSE(voice->superview());

  // A recording gone from the disk: "请先录音" once the upload card has gone,
  // and nothing is sent.
  open();
  recordVoice(1.5);
  ASSERT_TRUE(ns::FileManager::remove(recordPanel()->audioPathArr().front()));
  ui::testing::clearHudHistory();
  // The first recording's upload is already in the log, so the check below compares counts instead
  // of expecting none.
  const size_t requests = box->appApi().log().count(kUploadPath);
  ASSERT_TRUE(ui::testing::tap(recordPanel()->sureBtn()));
  dispatch::RunLoop::main().drain();
  std::vector<std::string> steps;
  // Other HUD entries are left out. Text and detail are joined because the wording sits in one or
  // the other depending on the kind of entry.
  for (const auto& e : ui::testing::hudHistory())
    if (e.detail == TakeMediaViewController::kVoiceUploadingText || e.action == "error")
      steps.push_back(e.action + ":" + e.text + e.detail);
  EXPECT_EQ(steps, (std::vector<std::string>{"show:录音正在上传,请稍候...",
                                             "hide:录音正在上传,请稍候...", "error:请先录音"}));
  EXPECT_EQ(box->appApi().log().count(kUploadPath), requests);
  EXPECT_EQ(recordPanel()->superview(), nav->view());
}

TEST_F(TakeMediaTest, FailedUploadsAreRecordedAtOnceToastedAndLeaveThePanelOpen) {
  // The code picks the analytics label the case waits for: 30000 expects "network_not_connected",
  // the others "network_anomaly". The toast for a refused upload carries the server's own message
  // and result.
  struct Case {
    const char* what;
    int64_t code;
    std::function<void()> fault;
    std::string toast;
  } cases[] = {
      {"no network", 30000,
       [] { svc::Reachability::shared().setNetworkKind(svc::Reachability::kKindNone); },
       "网络未连接，请检查后重试.(30000)"},
      {"a reply without success", 30001,
       [] {
         box->appApi().script(
             kUploadPath, sandbox::ScriptedReply::json(R"({"result":"E1","message":"存储已满"})"));
       },
       "存储已满(E1)"},
      {"a server error", 30002,
       [] { box->appApi().setFault(kUploadPath, sandbox::Fault{.status = 500}, 1); },
       "网络异常，请检查后重试.(-1011)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    svc::Analytics::shared().reset();
    ui::testing::clearHudHistory();
    open();
    tapPage("拍照");
    pickPhoto(40);
    // Set only after the page has loaded and the photo is picked, so the lost network meets the
    // upload and not the page.
    c.fault();
    // Uploads only: the page the panel opened on may still be asking for
    // other things meanwhile.
    const size_t before = box->appApi().log().count(kUploadPath);
    ASSERT_TRUE(ui::testing::tap(photoPanel()->btnSure()));
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] {
      return sent(TakeMediaViewController::kPhotoModule,
                  c.code == 30000 ? "network_not_connected" : "network_anomaly");
    }));
    // Restored before the next case, which has to load its page again.
    svc::Reachability::shared().reset();
    // Real time: sent alone, never stored for the next round.
    EXPECT_FALSE(stored("network_anomaly"));
    EXPECT_FALSE(stored("network_not_connected"));
    ASSERT_FALSE(toasts().empty());
    if (!c.toast.empty()) {
      EXPECT_EQ(lastToast(), c.toast);
    }
    // Without a network the upload is given up before any request leaves.
    if (c.code == 30000) {
      EXPECT_EQ(box->appApi().log().count(kUploadPath), before);
    }
    EXPECT_TRUE(shownAndHidden(TakeMediaViewController::kPhotoUploadingText));
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(page("qel.task.photos.length").longLongValue(), 0);
    // Gives a closing animation time to finish, had one been started, so a panel found afterwards
    // really stayed open.
    advance(1);
    ASSERT_TRUE(photoPanel());
    EXPECT_EQ(photoPanel()->superview(), nav->view());
    ASSERT_EQ(photoPanel()->imgViewArr().size(), 1u);
    // The share's picture is the confirmed photo, though its upload failed.
    ASSERT_TRUE(screen->firstImageData());
    EXPECT_TRUE(*screen->firstImageData() ==
                *MediaTakePicView::cellImage(*photoPanel()->imgViewArr()[0])->jpegData(1.0));
  }
  // Confirmed again, the same photo goes up.
  ASSERT_TRUE(ui::testing::tap(photoPanel()->btnSure()));
  ASSERT_TRUE(waitForPage("qel.task.photos.length", 1));
}

TEST_F(TakeMediaTest, AFailedRecordingUploadIsRecordedToastedAndLeavesThePanelOpen) {
  open();
  recordVoice(1.5);
  box->appApi().setFault(kUploadPath, sandbox::Fault{.status = 500}, 1);
  ui::testing::clearHudHistory();
  ASSERT_TRUE(ui::testing::tap(recordPanel()->sureBtn()));
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
      [&] { return sent(TakeMediaViewController::kVoiceModule, "network_anomaly"); }));
  // Photo and voice failures share the label, so only the module tells them apart.
  EXPECT_FALSE(sent(TakeMediaViewController::kPhotoModule, "network_anomaly"));
  EXPECT_FALSE(stored("network_anomaly"));
  EXPECT_TRUE(shownAndHidden(TakeMediaViewController::kVoiceUploadingText));
  EXPECT_EQ(lastToast(), "网络异常，请检查后重试.(-1011)");
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(page("qel.task.records.length").longLongValue(), 0);
  advance(MediaRecordView::kShowSeconds);
  ASSERT_TRUE(recordPanel());
  EXPECT_EQ(recordPanel()->superview(), nav->view());
  // Confirmed again, the recording goes up.
  ASSERT_TRUE(ui::testing::tap(recordPanel()->sureBtn()));
  ASSERT_TRUE(waitForPage("qel.task.records.length", 1));
}

TEST_F(TakeMediaTest, ANewPhotoRequestReplacesThePanelOnScreenAHiddenVoiceRequestDoesNothing) {
  open();
  tapPage("拍照");
  pickPhoto(40);
  // The strong pointer keeps the replaced panel alive, so its superview can still be checked and
  // the new panel cannot turn up at the same address.
  auto first = photoPanel();
  ASSERT_TRUE(first);
  tapPage("拍照");
  auto second = photoPanel();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->superview()) << "taken away at once";
  EXPECT_EQ(second->superview(), nav->view());
  EXPECT_TRUE(second->imgViewArr().empty());

  // "show" false for the voice panel: nothing opens, and an open one stays.
  screen->webView->stringByEvaluatingJavaScriptFromString("ask('showVoicePanel', {show: false})");
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(recordPanel());
  tapPage("录音");
  auto voice = recordPanel();
  ASSERT_TRUE(voice);
  screen->webView->stringByEvaluatingJavaScriptFromString("ask('showVoicePanel', {show: false})");
  dispatch::RunLoop::main().drain();
  advance(MediaRecordView::kShowSeconds);
  // It must be the very same panel, not one closed and opened again.
  EXPECT_EQ(recordPanel(), voice);
  EXPECT_EQ(voice->superview(), nav->view());
}

TEST_F(TakeMediaTest, CallbacksKeepApostrophesAndRecordAThrowingPage) {
  // A stored address with an apostrophe reaches the page as it was.
  const std::string url = "http://cdn.test/it's \"a\" photo.jpg";
  // This reply replaces the sandbox's usual one, so the page hears of one address although two
  // photos were posted.
  box->appApi().script(
      kUploadPath,
      sandbox::ScriptedReply::json(
          ns::JSON::write(
              ns::Value::dict({{"result", "success"},
                               {"files", ns::Value::dict({{"IMAGE", ns::Value::array({url})}})}}))
              .value()));
  open();
  confirmTwoPhotos();
  ASSERT_TRUE(waitForPage("qel.task.photos.length", 1));
  EXPECT_EQ(page("qel.task.photos[0].pictures[0].url"), ns::Value(url));

  // The pretty JSON's line feeds travel as \n inside the quotes.
  const std::string script = TakeMediaViewController::callbackScript(
      "uploadPhotoCallback", ns::Value::dict({{"photoId", "p'1"}}));
  // rfind from position 0 means "starts with". The doubled backslash in the C++ text is a
  // backslash and an n in the script, not a line feed.
  EXPECT_EQ(script.rfind("qel.task.uploadPhotoCallback('{\\n", 0), 0u) << script;
  // A raw line feed inside a quoted JavaScript string is a syntax error, so none may be left in
  // the script.
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_NE(script.find("p\\'1"), std::string::npos);

  // A callback that throws is recorded with its name; the screen goes on.
  screen->webView->stringByEvaluatingJavaScriptFromString(
      "qel.task.uploadVoiceCallback = function () { throw new Error('broken page'); }");
  recordVoice(1.5);
  ASSERT_TRUE(ui::testing::tap(recordPanel()->sureBtn()));
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([] { return stored("crashbug"); }));
  const ns::Value logs = TVorClick::norLogs();
  ns::Value record;
  for (size_t i = 0; i < logs.count(); ++i)
    if (logs.at(i)["op"].stringValue() == "crashbug")
      record = logs.at(i);
  EXPECT_EQ(record["module"], ns::Value("TStudyHWController"));
  // The details are stored as JSON text inside the record, so they need a parse of their own.
  auto etc = ns::JSON::parse(record["etc"].stringValue());
  ASSERT_TRUE(etc.ok()) << record.description();
  EXPECT_EQ(etc.value()["method"], ns::Value("uploadVoiceCallback"));
  EXPECT_NE(etc.value()["error"].description().find("broken page"), std::string::npos)
      << etc.value().description();
}

TEST_F(TakeMediaTest, TheShareReachesTheClassGroupAsAnImageWithTheShareCard) {
  logInChat();
  open();
  // The expected picture goes through the same full-quality JPEG encoding as a photo does; the
  // bytes of the resource file itself need not be equal.
  const ns::Data defaultImage =
      *ui::Image::withContentsOfFile(
           *ns::Bundle::main().pathForResource("pln_share_image_default", "jpg"))
           ->jpegData(1.0);

  // No photo yet: the default picture, the card says so. Asked on the page's
  // script thread, without a title and with a number as its id.
  std::thread([context = screen->jsContext] {
    context->evaluate(
        "ask('shareHomework', {content: '今天的作业', shareUrl: 'http://h/s', shareId: 7})");
  }).join();
  ASSERT_TRUE(waitForSentImages(1));
  SentImage share = sentImages()[0];
  EXPECT_EQ(share.to, kClassGroup);
  EXPECT_EQ(share.type, pb::MessageBody_Type_GROUPCHAT);
  EXPECT_TRUE(share.bytes == asSent(defaultImage));
  // Eight texts and the image flag, all checked below, so an added or lost entry shows up here.
  EXPECT_EQ(share.exts.size(), 9u);
  EXPECT_EQ(text(share, "ov_message_ui_type"), "type_share");
  EXPECT_EQ(text(share, "ov_message_type"), "MESSAGE_SHARE");
  EXPECT_EQ(text(share, "ov_message_title"), "");
  EXPECT_EQ(text(share, "ov_message_content"), "今天的作业");
  EXPECT_EQ(text(share, "ov_message_url"), "http://h/s");
  // The page gave the number 7 as its id, and it travels as text in both id fields.
  EXPECT_EQ(text(share, "ov_message_share_id"), "7");
  EXPECT_EQ(text(share, "ov_message_type_id"), "7");
  EXPECT_EQ(text(share, "ov_message_type_action"), "HOMEWORK_SHARE");
  ASSERT_TRUE(share.exts.count("ov_message_image_show"));
  EXPECT_EQ(share.exts["ov_message_image_show"].type(), pb::KeyValue_ValueType_BOOL);
  EXPECT_EQ(share.exts["ov_message_image_show"].varint_value(), 0);
  EXPECT_TRUE(*screen->firstImageData() == defaultImage);

  // It shows in the chat's own list (beside the group's arrivals); the
  // parent is told and back in the chat.
  EXPECT_EQ(std::count_if(chat->messsagesSource.begin(), chat->messsagesSource.end(),
                          [](const auto& m) {
                            return m->direction() == QXMessageDirectionSend &&
                                   m->ext()["ov_message_type"] == ns::Value("MESSAGE_SHARE");
                          }),
            1);
  EXPECT_EQ(lastToast(), "发布成功");
  EXPECT_TRUE(sent("communi", "class_chat_share_click"));
  EXPECT_TRUE(sent("communi", "class_chat_share_send"));
  EXPECT_EQ(nav->topViewController(), chat);

  // Two photo uploads, then the share: the first photo of the second.
  open();
  confirmTwoPhotos();
  ASSERT_TRUE(waitForPage("qel.task.photos.length", 1));
  // The first panel has to finish leaving before the second round of photos. The new sizes make
  // the two uploads' pictures differ.
  advance(MediaTakePicView::kAnimationDuration);
  confirmTwoPhotos(56, 64);
  ASSERT_TRUE(waitForPage("qel.task.photos.length", 2));
  const auto request = box->appApi().log().last(kUploadPath);
  // Taken from the second upload, so a share that kept the picture of the first one would fail.
  const std::string secondFirst = fileParts(*request)[0].content;
  tapPage("分享到班群");
  ASSERT_TRUE(waitForSentImages(2));
  share = sentImages()[1];
  EXPECT_FALSE(share.bytes == sentImages()[0].bytes);
  EXPECT_TRUE(share.bytes == asSent(secondFirst));
  EXPECT_EQ(text(share, "ov_message_title"), "我的作业");
  EXPECT_EQ(share.exts["ov_message_image_show"].varint_value(), 1);
}

TEST_F(TakeMediaTest, WithoutAChatToTakeItTheShareFailsAndTheScreenStays) {
  struct Case {
    const char* what;
    bool chatLoggedIn;
    bool chatScreen;
  } cases[] = {
      {"no chat screen", true, false},
      {"a chat screen without a client", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    svc::Analytics::shared().reset();
    // The client is shared by the process, so the login from the first case has to be undone for
    // the case that needs none.
    QXClient::sharedClient().resetForTesting();
    if (c.chatLoggedIn)
      logInChat();
    open(c.chatScreen);
    tapPage("分享到班群");
    // No wait is needed: the share is refused while tapPage drains the main loop.
    EXPECT_EQ(lastToast(), "发布失败");
    // The click is recorded before the outcome is known; only a share that goes out records the
    // send.
    EXPECT_TRUE(sent("communi", "class_chat_share_click"));
    EXPECT_FALSE(sent("communi", "class_chat_share_send"));
    EXPECT_EQ(nav->topViewController(), screen);
  }
  EXPECT_TRUE(sentImages().empty());
}

TEST_F(TakeMediaTest, OnlyItsOwnPagesRequestsActHere) {
  open();
  // Page audio events, payments and their answers are the base's, not this screen's.
  screen->webView->stringByEvaluatingJavaScriptFromString(
      "qel.task.calls = []; qel.task.playAudioProgress = function () { qel.task.calls.push(1); };");
  ov::postNotification(kDoSubjectJSNotification, ns::Value::dict({{"type", "playAudioProgress"},
                                                                  {"url", "u"},
                                                                  {"playState", "playing"},
                                                                  {"currentTime", "1"},
                                                                  {"duration", "2"}}));
  // Builds the extra info that says which page a request came from. The screen acts on a request
  // only when it is named as the owner.
  auto ownedBy = [](const std::shared_ptr<ui::ViewController>& owner) {
    return ns::Value::dict(
        {{WBExternal::kOwnerKey, ns::Value(std::make_shared<WBPageOwner>(owner))}});
  };
  // Even with this screen as the owner, a payment notification must leave its order empty.
  ov::postNotification(kPayOrderNotification,
                       ns::Value::dict({{"orderId", "o1"}, {"orderType", "t"}}), ownedBy(screen));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(page("qel.task.calls.length").longLongValue(), 0);
  EXPECT_TRUE(screen->orderDic.isNil());

  // Another page (or none) cannot open panels here or post into the group.
  auto other = std::make_shared<CountingWebScreen>();
  // A request that would open a panel if its owner were right, so the owner is the only reason for
  // it to be ignored. The loop sends it once with another owner and once with none.
  const ns::Value request = ns::Value::dict({{"strParams", R"({"show":true,"photoNum":3})"}});
  for (const char* name :
       {kTakePhotoNotification, kShowVoicePanelNotification, kShareHomeworkNotification}) {
    ov::postNotification(name, request, ownedBy(other));
    ov::postNotification(name, request);
  }
  ov::postNotification(kPhotoBrowserNotification,
                       ns::Value::dict({{"strParams", R"({"pictures":[{"url":"a"}]})"}}),
                       ownedBy(other));
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(photoPanel());
  EXPECT_FALSE(recordPanel());
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_FALSE(sent("communi", "class_chat_share_click"));

  // Its own page: "show" false with no panel does nothing; no "photoNum"
  // opens a panel that takes no photo.
  screen->webView->stringByEvaluatingJavaScriptFromString("closePhoto()");
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(photoPanel());
  screen->webView->stringByEvaluatingJavaScriptFromString("ask('showTakePhoto', {show: true})");
  dispatch::RunLoop::main().drain();
  ASSERT_TRUE(photoPanel());
  // A missing "photoNum" counts as zero, so the album button answers with the limit's toast and
  // does not present a picker.
  EXPECT_EQ(photoPanel()->maxCount, 0);
  ASSERT_TRUE(ui::testing::tap(photoPanel()->btnPhoto()));
  EXPECT_FALSE(nav->presentedViewController());
  EXPECT_EQ(lastToast(), "最多只能上传0张照片");
  // "show" false closes it.
  tapPage("关闭拍照");
  advance(MediaTakePicView::kAnimationDuration);
  // Null here means that the panel was released, not merely taken off the view.
  EXPECT_FALSE(photoPanel());

  // Its own browser request: index 7 of three pictures starts at the first.
  screen->webView->stringByEvaluatingJavaScriptFromString(
      "ask('showPhotoBrowser', {index: 7, pictures: [{url: 'a'}, {url: 'b'}, {url: 'c'}]})");
  dispatch::RunLoop::main().drain();
  auto presented =
      std::dynamic_pointer_cast<ui::NavigationController>(nav->presentedViewController());
  ASSERT_TRUE(presented);
  auto browser = std::dynamic_pointer_cast<OVPhotoBrowser>(presented->viewControllers().front());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->photos().size(), 3u);
  // The pictures count from 0 to 2, so 7 is out of range and falls back to the first.
  EXPECT_EQ(browser->curIndex(), 0u);
}

TEST_F(TakeMediaTest, AFailedLoadShowsBothBarsTheNextLoadHidesThem) {
  // A local port where no server is expected, so the load fails at once without leaving the
  // machine.
  open(true, "http://127.0.0.1:1/view/mobile/parent/share_hm");
  ASSERT_EQ(screen->failures.size(), 1u);
  EXPECT_FALSE(screen->navView->isHidden());
  EXPECT_FALSE(nav->isNavigationBarHidden());
  // The page starts below the 64-point bars and loses that height: 667 - 64 leaves 603.
  EXPECT_EQ(screen->webView->frame(), ui::Rect(0, 64, 375, 667 - 64));
  screen->setOpenUrlStr(box->web().baseUrl() + "view/mobile/parent/share_hm");
  // The failed load was the first, so the good one is the second.
  ASSERT_TRUE(waitForLoads(*screen, 2));
  EXPECT_TRUE(screen->navView->isHidden());
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(screen->webView->frame(), ui::Rect(0, 0, 375, 667));
}

TEST_F(TakeMediaTest, LeavingClosesBothPanelsAndStopsTheRecording) {
  // The first way out posts from another thread and joins it, so the screen has to bring the work
  // to the main thread itself; the drain after leave() runs it there.
  struct Case {
    const char* what;
    std::function<void()> leave;
  } cases[] = {
      {"sign-in on another device",
       [] { std::thread([] { ov::postNotification(kLoginFromOtherDeviceNotification); }).join(); }},
      {"removed from the server", [] { ov::postNotification(kRemovedFromServerNotification); }},
      {"back", [this] { ASSERT_TRUE(ui::testing::tapBack(nav)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    // A photo panel that holds the screen, and a recording under way.
    tapPage("拍照");
    pickPhoto(40);
    tapPage("录音");
    auto photos = photoPanel();
    auto voice = recordPanel();
    ASSERT_TRUE(ui::testing::tap(voice->playBtn()));
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return voice->recording(); }));
    // Held on its own, so the recorder can still be questioned after the panel has let go of it.
    auto recorder = voice->recorder();
    ASSERT_TRUE(recorder && recorder->isRecording());

    c.leave();
    dispatch::RunLoop::main().drain();
    // Stopping may still be under way on the recorder's queue; the empty block waits until it is
    // through.
    recorder->queue().sync([] {});
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(voice->recording());
    EXPECT_FALSE(recorder->isRecording());
    advance(MediaRecordView::kShowSeconds);
    EXPECT_FALSE(photos->superview());
    EXPECT_FALSE(voice->superview());

    // Nothing holds the screen once the panels are gone.
    std::weak_ptr<Screen> left = screen;
    // The test's own strong pointers go first: the photo panel can hold the screen, so keeping a
    // panel could keep the screen alive and hide whether the screen was released.
    screen.reset();
    photos.reset();
    voice.reset();
    letGo();
    EXPECT_TRUE(left.expired());
  }
}
