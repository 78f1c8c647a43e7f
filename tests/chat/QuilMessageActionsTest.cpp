// What the parent does with the chat screen's messages, with a real IM
// client signed in to the sandbox and its store in the test's home: taps by
// body and card kind, the image browser, video and voice taps, and the
// long-press menu with copy and delete.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/StartupSettings.h"
#include "app/TVorClick.h"
#include "chat/QuilBaseMessageCell.h"
#include "chat/QuilChatToolbar.h"
#include "chat/QuilMessageCell.h"
#include "chat/QuilMessageViewController.h"
#include "chat/kit/QuilAudioDeviceManager.h"
#include "chat/kit/QuilChatBarMoreView.h"
#include "chat/kit/QuilLocationViewController.h"
#include "chat/kit/QuilMessageModel.h"
#include "chat/kit/QuilMessageReadManager.h"
#include "chat/kit/QuilRecordView.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXChatroom.h"
#include "im/client/QXClient.h"
#include "im/client/QXError.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXOptions.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "im/chatclient/QXChatClient.h"
#include "im/groups/QXChatroomManagerInterface.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/session/QXChatConfigs.h"
#include "media/OVPhotoBrowser.h"
#include "media/OVPhotoBrowserCell.h"
#include "media/OVPhotoBrowserView.h"
#include "platform/av/AmrCodec.h"
#include "platform/av/AssetExportSession.h"
#include "platform/av/ImagePickerController.h"
#include "platform/av/PhotoLibrary.h"
#include "platform/av/URLAsset.h"
#include "platform/av/AudioSession.h"
#include "platform/av/Authorization.h"
#include "platform/av/MoviePlayerViewController.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Pasteboard.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Testing.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/chat/ChatFixture.h"
#include "tests/chat/ReadAcksSent.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LibraryPictures.h"
#include "tests/support/PeakResident.h"
#include "tests/support/RampImage.h"
#include "tests/support/StripedPng.h"
#include "tests/support/TempDir.h"
#include "tests/support/Eventually.h"

namespace {

constexpr int64_t kMinute = 1600000020000;

using Model = std::shared_ptr<QuilMessageModel>;

class LongPressSource : public QuilMessageViewControllerDataSource {
 public:
  std::optional<bool> messageViewControllerCanLongPressRowAtIndexPath(
      QuilMessageViewController&,
      const ui::IndexPath&) override {
    return allow;
  }
  bool allow = true;
};

class SelectingDelegate : public QuilMessageViewControllerDelegate {
 public:
  std::optional<bool> messageViewControllerDidSelectMessageModel(QuilMessageViewController&,
                                                                 const Model&) override {
    ++selected;
    return handled;
  }
  void messageViewControllerDidSelectAvatarMessageModel(QuilMessageViewController&,
                                                        const Model&) override {
    ++avatars;
  }
  std::optional<bool> handled;
  int selected = 0;
  int avatars = 0;
};

class MessageActionsTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    QXClient::sharedClient().resetForTesting();
    ui::Device::current().reset();
    av::AudioSession::shared().reset();
    QuilAudioDeviceManager::sharedInstance()->resetForTesting();
    QuilMessageReadManager::defaultManager().resetForTesting();
    av::MoviePlayerViewController::resetRecords();
    ASSERT_NO_FATAL_FAILURE(logInToIm());
    auto& client = QXClient::sharedClient();
    ASSERT_TRUE(waitFor([&] { return client.isConnected(); }));
    dir_ = ns::AppHome::tmp() + "/actions";
    ns::FileManager::createDirectory(dir_, true);
  }
  void TearDown() override {
    screen.reset();
    nav.reset();
    dispatch::RunLoop::main().drain();
    QuilAudioDeviceManager::sharedInstance()->resetForTesting();
    QuilMessageReadManager::defaultManager().resetForTesting();
    av::AudioSession::shared().reset();
    ui::Device::current().reset();
    QXClient::sharedClient().resetForTesting();
    ChatTest::TearDown();
  }

  // A received message of the peer's conversation at kMinute + seconds.
  static std::shared_ptr<QXMessage> received(std::shared_ptr<QXMessageBody> body,
                                             int64_t seconds,
                                             const ns::Value& ext = ns::Value()) {
    auto m = QXMessage::initWithConversationID(kPeer, kPeer, kParent, std::move(body), ext);
    m->setServerTime(kMinute + seconds * 1000);
    m->setTimestamp(kMinute + seconds * 1000);
    m->setDirection(QXMessageDirectionReceive);
    return m;
  }
  static std::shared_ptr<QXMessage> text(const std::string& t, int64_t seconds) {
    return received(QXTextMessageBody::initWithText(t), seconds);
  }
  // A picture file in the test's folder, its pixels unlike those of every
  // other picture the test made (a ramp, its blue channel the picture's
  // number), so a row showing another row's picture shows.
  std::string png(const std::string& name, int w = 8, int h = 6) {
    const std::string path = dir_ + "/" + name;
    auto ramp = ovtest::rampImage(w, h);
    std::vector<uint8_t> px = *ramp->wholePixels();
    const auto blue = static_cast<uint8_t>(pictures_++ * 37 + 3);  // 256 distinct
    for (size_t i = 2; i < px.size(); i += 4)
      px[i] = blue;
    ns::FileManager::writeAtomically(path, *ui::Image::withPixels(w, h, std::move(px))->pngData());
    return path;
  }
  // An image message whose picture and thumbnail (a picture of its own, the
  // same size) are on disk.
  std::shared_ptr<QXMessage> image(const std::string& name,
                                   int64_t seconds,
                                   const ns::Value& ext = ns::Value(),
                                   int w = 8) {
    auto body = QXImageMessageBody::initWithLocalPath(png(name, w), name);
    body->setThumbnailLocalPath(png("thumb_" + name, w));
    body->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
    body->setDownloadStatus(QXDownloadStatusSucceeded);
    return received(body, seconds, ext);
  }
  void open(const std::vector<std::shared_ptr<QXMessage>>& messages) {
    if (!messages.empty()) {
      ASSERT_TRUE(QXClient::sharedClient().chatManager()->importMessages(messages));
    }
    screen = QuilMessageViewController::initWithConversationChatter(kPeer, 0);
    ASSERT_TRUE(screen);
    nav = std::make_shared<ui::NavigationController>(screen);
    window->setRootViewController(nav);
    screen->view();
    screen->setShowRefreshHeader(true);
    settle();
  }
  void settle() {
    // Shared with the task, which may still run after a wait that gave up.
    auto done = std::make_shared<bool>(false);
    screen->messageQueue()->async([done] { dispatch::onMain([done] { *done = true; }); });
    if (!dispatch::RunLoop::main().runUntil([&] { return *done; }, ovtest::kFarLimit))
      ADD_FAILURE() << "the screen's message queue did not settle within "
                    << ovtest::kFarLimit.count() << " s";
    dispatch::RunLoop::main().drain();
  }
  // The address of the IM server's file `uuid`; `fault`, when given,
  // strikes its fetches.
  std::string servedAt(const std::string& uuid, const sandbox::Fault* fault) {
    const std::string url =
        box->imRest().appBase(StartupSettings::kIMAppKeyProduction) + "/chatfiles/" + uuid;
    if (fault)
      box->imRest().setFault(url.substr(url.find('/', url.find("://") + 3)), *fault);
    return url;
  }
  // A picture message body whose 12 x 10 picture and 6 x 5 thumbnail are on
  // the IM server, neither fetched yet (they would go to `name` and
  // `thumbnailName` in the test's folder); `fault` strikes their fetches.
  std::shared_ptr<QXImageMessageBody> unfetchedPicture(const std::string& name,
                                                       const std::string& thumbnailName,
                                                       const sandbox::Fault& fault) {
    auto file = box->imModel().addFile(*ovtest::rampImage(12, 10)->pngData(), "image/png");
    box->imModel().setThumbnail(file.uuid, *ovtest::rampImage(6, 5)->pngData());
    const std::string url = servedAt(file.uuid, &fault);
    auto picture = QXImageMessageBody::initWithLocalPath(dir_ + "/" + name, name);
    picture->setThumbnailLocalPath(dir_ + "/" + thumbnailName);
    picture->setRemotePath(url);
    picture->setSecretKey(file.secret);
    picture->setThumbnailRemotePath(url);
    picture->setThumbnailSecretKey(file.secret);
    picture->setThumbnailDownloadStatus(QXDownloadStatusPending);
    picture->setDownloadStatus(QXDownloadStatusPending);
    return picture;
  }
  // A picture or video message whose file is on the IM server, not fetched
  // yet (its thumbnail already on the device); `fault` strikes its download.
  std::shared_ptr<QXMessage> notFetched(bool picture,
                                        const std::string& name,
                                        int64_t seconds,
                                        const sandbox::Fault* fault = nullptr) {
    auto file = box->imModel().addFile(
        picture ? *ovtest::rampImage(12, 10)->pngData() : std::string("movie bytes"),
        picture ? "image/png" : "video/mp4");
    const std::string url = servedAt(file.uuid, fault);
    std::shared_ptr<QXFileMessageBody> body;
    if (picture) {
      auto image = QXImageMessageBody::initWithLocalPath(dir_ + "/" + name, name);
      image->setThumbnailLocalPath(png("thumb_" + name + ".png"));
      image->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
      body = image;
    } else {
      auto video = QXVideoMessageBody::initWithLocalPath(dir_ + "/" + name, name);
      video->setThumbnailLocalPath(png("thumb_" + name + ".png"));
      video->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
      body = video;
    }
    body->setRemotePath(url);
    body->setSecretKey(file.secret);
    body->setDownloadStatus(QXDownloadStatusPending);
    return received(body, seconds);
  }
  // The row showing the message, -1 when none does.
  int64_t rowOf(const std::string& messageId) const {
    for (size_t i = 0; i < screen->dataArray.size(); ++i)
      if (auto* m = std::get_if<Model>(&screen->dataArray[i]); m && (*m)->messageId == messageId)
        return static_cast<int64_t>(i);
    return -1;
  }
  // The finger on the row's bubble.
  void tapBubble(int64_t row) {
    auto cell = std::dynamic_pointer_cast<QuilMessageCell>(
        ui::testing::cellForRow(screen->tableView, ui::IndexPath{0, row}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::testing::tap(cell->bubbleView()));
  }
  Model modelAt(size_t row) const {
    auto* m = std::get_if<Model>(&screen->dataArray.at(row));
    return m ? *m : nullptr;
  }
  Model modelWithText(const std::string& t) const {
    for (const auto& row : screen->dataArray)
      if (auto* m = std::get_if<Model>(&row); m && *m && (*m)->text == t)
        return *m;
    return nullptr;
  }
  // "T" for a time row, else the message text (or the display of its kind).
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& row : screen->dataArray)
      out.push_back(std::holds_alternative<std::string>(row) ? "T" : std::get<Model>(row)->text);
    return out;
  }
  // A long press on a row, as the finger does it.
  void longPress(int64_t row) {
    auto& table = *screen->tableView;
    const ui::Rect frame = table.rectForRowAtIndexPath(ui::IndexPath{0, row});
    const ui::Rect inWindow = table.convertRectToView(frame, nullptr);
    ui::MenuController::shared().setMenuVisible(false);
    for (auto& g : table.gestureRecognizers())
      if (auto press = std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(g)) {
        press->reset();
        ui::testing::fireGesture(*press, ui::GestureRecognizer::State::Began,
                                 ui::Point{inWindow.x() + 5, inWindow.y() + inWindow.height() / 2});
      }
  }
  static std::vector<std::string> menuTitles() {
    std::vector<std::string> out;
    for (const auto& item : ui::MenuController::shared().menuItems)
      out.push_back(item.title);
    return out;
  }
  // Shown as a HUD's text or detail text.
  static bool toasted(const std::string& t) {
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && (e.text == t || e.detail == t))
        return true;
    return false;
  }
  static void advance(double seconds) { dispatch::Clock::advance(dispatch::seconds(seconds)); }
  // What the screen presents (through its navigation controller).
  std::shared_ptr<ui::ViewController> presented() const {
    if (auto p = screen->presentedViewController())
      return p;
    return nav->presentedViewController();
  }
  std::shared_ptr<OVPhotoBrowser> browser() const {
    auto presented = this->presented();
    auto browserNav = std::dynamic_pointer_cast<ui::NavigationController>(presented);
    if (!browserNav || browserNav->viewControllers().empty())
      return nullptr;
    return std::dynamic_pointer_cast<OVPhotoBrowser>(browserNav->viewControllers().front());
  }
  // The downloaded picture shows in the photo browser, or the video named
  // `name` plays from the download folder.
  void expectOpened(bool picture, const std::string& name) const {
    if (picture) {
      ASSERT_TRUE(browser());
      EXPECT_EQ(browser()->photos().size(), 1u);
    } else {
      auto player = std::dynamic_pointer_cast<av::MoviePlayerViewController>(presented());
      ASSERT_TRUE(player);
      EXPECT_EQ(player->contentPath(), dir_ + "/" + name);
      EXPECT_EQ(*ns::FileManager::read(player->contentPath()), "movie bytes");
    }
  }

  std::string dir_;
  int pictures_ = 0;
  std::shared_ptr<QuilMessageViewController> screen;
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(MessageActionsTest, LongPressShowsCopyForTextsAndDeleteForAllOnlyWhenAllowed) {
  open({text("hello", 0), image("a.png", 1)});
  ASSERT_EQ(rows(), (std::vector<std::string>{"T", "hello", ""}));
  auto source = std::make_shared<LongPressSource>();
  screen->setDataSource(source);
  struct Case {
    const char* name;
    int64_t row;
    bool allow;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"a text: copy then delete", 1, true, {"复制", "删除"}},
      {"an image: delete alone", 2, true, {"删除"}},
      {"a time row: no menu", 0, true, {}},
      {"the data source refuses", 1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::MenuController::shared().reset();
    screen->menuIndexPath.reset();
    source->allow = c.allow;
    longPress(c.row);
    EXPECT_EQ(menuTitles(), c.items);
    EXPECT_EQ(ui::MenuController::shared().isMenuVisible(), !c.items.empty());
    EXPECT_EQ(screen->menuIndexPath.has_value(), !c.items.empty());
  }
  // Without a data source nothing may be long-pressed.
  ui::MenuController::shared().reset();
  screen->setDataSource({});
  longPress(1);
  EXPECT_FALSE(ui::MenuController::shared().isMenuVisible());
}

TEST_F(MessageActionsTest, CopyFillsThePasteboardThroughTheMenuButNeverForRowZero) {
  open({text("hello", 0)});
  auto source = std::make_shared<LongPressSource>();
  screen->setDataSource(source);
  longPress(1);
  ASSERT_EQ(menuTitles().front(), "复制");
  ASSERT_TRUE(ui::MenuController::shared().performMenuItem(0));
  EXPECT_EQ(ui::Pasteboard::general().string, "hello");
  EXPECT_FALSE(screen->menuIndexPath);

  ui::Pasteboard::general().clear();
  screen->menuIndexPath = ui::IndexPath{0, 0};
  screen->copyMenuAction();
  EXPECT_FALSE(ui::Pasteboard::general().string);
  EXPECT_FALSE(screen->menuIndexPath);
}

TEST_F(MessageActionsTest, DeleteTakesTheTimeRowOnlyWithItsOnlyMessageAndNeverRowZero) {
  struct Case {
    const char* name;
    int64_t row;
    std::vector<std::string> after;
  };
  // Rows: T a | T b c | T d
  const std::vector<Case> cases = {
      {"the only message under a time row", 1, {"T", "b", "c", "T", "d"}},
      {"one of two keeps the time row", 3, {"T", "a", "T", "c", "T", "d"}},
      {"the second of two", 4, {"T", "a", "T", "b", "T", "d"}},
      {"the last message, alone under its time row", 6, {"T", "a", "T", "b", "c"}},
      {"row 0 never", 0, {"T", "a", "T", "b", "c", "T", "d"}},
  };
  auto source = std::make_shared<LongPressSource>();
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string peer = kPeer;
    // Each case its own conversation: a fresh screen over fresh messages.
    QXClient::sharedClient().chatManager()->deleteConversation(peer, true);
    screen.reset();
    const int64_t base = static_cast<int64_t>(i) * 1000;
    open({text("a", base), text("b", base + 100), text("c", base + 110), text("d", base + 300)});
    ASSERT_EQ(rows(), (std::vector<std::string>{"T", "a", "T", "b", "c", "T", "d"}));
    screen->setDataSource(source);
    const Model gone = c.row > 0 ? modelAt(static_cast<size_t>(c.row)) : nullptr;
    if (c.row > 0) {
      longPress(c.row);
      const auto titles = menuTitles();
      ASSERT_EQ(titles.back(), "删除");
      ASSERT_TRUE(ui::MenuController::shared().performMenuItem(titles.size() - 1));
    } else {
      screen->menuIndexPath = ui::IndexPath{0, 0};
      screen->deleteMenuAction();
    }
    EXPECT_EQ(rows(), c.after);
    EXPECT_EQ(screen->tableView->numberOfRowsInSection(0),
              static_cast<int64_t>(c.after.size()));
    EXPECT_FALSE(screen->menuIndexPath);
    if (gone) {
      EXPECT_EQ(screen->conversation->loadMessageWithId(gone->messageId), nullptr)
          << "gone from the store";
      EXPECT_EQ(screen->messsagesSource.size(), 3u);
    }
  }
}

TEST_F(MessageActionsTest, BubbleTapsByBodyAndCardKind) {
  auto location = received(QXLocationMessageBody::initWithLatitude(39.9, 116.4, "北京"), 2);
  open({text("hello", 0), image("plain.png", 1),
        image("share.png", 2, ns::Value::dict({{"ov_message_ui_type", "type_share"}})),
        image("shareKind.png", 3, ns::Value::dict({{"ov_message_type", "MESSAGE_SHARE"}})),
        location, received(QXFileMessageBody::initWithLocalPath(png("f.pdf"), "f.pdf"), 5)});
  struct Case {
    const char* name;
    int32_t bodyType;
    std::string file;  // image display name
    bool browser;
    const char* hint;
    bool pushed;
  };
  const std::vector<Case> cases = {
      {"a text: nothing", QXMessageBodyTypeText, "", false, nullptr, false},
      {"an image opens the browser", QXMessageBodyTypeImage, "plain.png", true, nullptr, false},
      {"a share card (UI kind): no browser", QXMessageBodyTypeImage, "share.png", false, nullptr,
       false},
      {"a share card (message kind): no browser", QXMessageBodyTypeImage, "shareKind.png", false,
       nullptr, false},
      {"a location pushes the location view", QXMessageBodyTypeLocation, "", false, nullptr,
       true},
      {"a file: the hint", QXMessageBodyTypeFile, "", false, "Custom implementation!", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::clearHudHistory();
    Model target;
    for (const auto& row : screen->dataArray)
      if (auto* m = std::get_if<Model>(&row); m && (*m)->bodyType == c.bodyType) {
        auto* body = dynamic_cast<QXFileMessageBody*>((*m)->message->body().get());
        if (c.file.empty() || (body && body->displayName() == c.file))
          target = *m;
      }
    ASSERT_TRUE(target);
    screen->messageCellSelected(target);
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(browser() != nullptr, c.browser);
    if (c.hint) {
      EXPECT_TRUE(toasted(c.hint));
    }
    auto top = std::dynamic_pointer_cast<QuilLocationViewController>(nav->topViewController());
    EXPECT_EQ(top != nullptr, c.pushed);
    if (top) {
      ASSERT_TRUE(top->shownPlace());
      EXPECT_DOUBLE_EQ(top->shownPlace()->latitude, 39.9);
      nav->popViewControllerAnimated(false);
    }
    if (presented())
      presented()->dismissViewControllerAnimated(false, nullptr);
    dispatch::RunLoop::main().drain();
  }

  // A delegate that handles the tap takes it whole; the avatar goes to it.
  auto d = std::make_shared<SelectingDelegate>();
  screen->delegate = d;
  d->handled = true;
  screen->messageCellSelected(modelWithText(""));
  EXPECT_EQ(d->selected, 1);
  screen->avatarViewSelcted(modelWithText("hello"));
  EXPECT_EQ(d->avatars, 1);
}

TEST_F(MessageActionsTest, BrowserListsLoadingNonShareImagesFromTheTappedOne) {
  auto broken = QXImageMessageBody::initWithLocalPath(dir_ + "/missing.png", "missing.png");
  broken->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
  broken->setDownloadStatus(QXDownloadStatusSucceeded);
  open({image("one.png", 0, ns::Value(), 8), image("two.png", 1, ns::Value(), 9),
        image("share.png", 2, ns::Value::dict({{"ov_message_ui_type", "type_share"}}), 10),
        received(broken, 3), image("three.png", 4, ns::Value(), 11)});
  Model third;
  for (const auto& row : screen->dataArray)
    if (auto* m = std::get_if<Model>(&row);
        m && (*m)->bodyType == QXMessageBodyTypeImage &&
        static_cast<QXFileMessageBody&>(*(*m)->message->body()).displayName() == "three.png")
      third = *m;
  ASSERT_TRUE(third);
  const auto list = screen->getAllImageFromMessage(third);
  ASSERT_EQ(list.images.size(), 3u) << "the share card and the missing file are left out";
  EXPECT_EQ(list.index, 2u);
  EXPECT_EQ(list.images[1]->size().width, 9);

  screen->messageCellSelected(third);
  auto shown = browser();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->photos().size(), 3u);
  EXPECT_EQ(shown->curIndex(), 2u);
}

TEST_F(MessageActionsTest, ImageAndVideoWithoutThumbnailFetchItFirst) {
  // The picture and its thumbnail live on the sandbox, which fails every
  // fetch at first: the list's own fetches of missing thumbnails fail too.
  sandbox::Fault refused;
  refused.status = 500;
  // Where the fetched files go; nothing is there yet.
  auto picture = unfetchedPicture("remote.png", "th_remote.png", refused);
  auto movie = QXVideoMessageBody::initWithLocalPath(dir_ + "/remote.mp4", "remote.mp4");
  movie->setThumbnailLocalPath(dir_ + "/th_remote.jpg");
  movie->setRemotePath(picture->remotePath());
  movie->setSecretKey(picture->secretKey());
  movie->setThumbnailRemotePath(picture->remotePath());
  movie->setThumbnailSecretKey(picture->secretKey());
  movie->setThumbnailDownloadStatus(QXDownloadStatusFailed);
  open({received(picture, 0), received(movie, 1)});

  auto modelOf = [&](int32_t kind) {
    for (const auto& row : screen->dataArray)
      if (auto* m = std::get_if<Model>(&row); m && (*m)->bodyType == kind)
        return *m;
    return Model();
  };
  auto statusOf = [&](int32_t kind) {
    auto stored = screen->conversation->loadMessageWithId(modelOf(kind)->messageId);
    if (auto* img = dynamic_cast<QXImageMessageBody*>(stored->body().get()))
      return img->thumbnailDownloadStatus();
    if (auto* vid = dynamic_cast<QXVideoMessageBody*>(stored->body().get()))
      return vid->thumbnailDownloadStatus();
    return -1;
  };
  ASSERT_TRUE(waitFor([&] {
    return statusOf(QXMessageBodyTypeImage) == QXDownloadStatusFailed &&
           statusOf(QXMessageBodyTypeVideo) == QXDownloadStatusFailed;
  }));

  // A failed fetch on tap: the kit's hint.
  ui::testing::clearHudHistory();
  screen->messageCellSelected(modelOf(QXMessageBodyTypeImage));
  EXPECT_TRUE(waitFor([&] { return toasted("缩略图下载失败"); }));
  // The video's thumbnail failed: its hint, and a fetch.
  ui::testing::clearHudHistory();
  screen->messageCellSelected(modelOf(QXMessageBodyTypeVideo));
  EXPECT_TRUE(toasted("begin downloading thumbnail image, click later"));
  EXPECT_TRUE(waitFor([&] { return toasted("缩略图下载失败"); }));

  box->imRest().clearFaults();
  screen->messageCellSelected(modelOf(QXMessageBodyTypeImage));
  EXPECT_TRUE(waitFor([&] { return statusOf(QXMessageBodyTypeImage) == QXDownloadStatusSucceeded; }));
  EXPECT_FALSE(browser()) << "the image does not open on the thumbnail fetch";
  screen->messageCellSelected(modelOf(QXMessageBodyTypeVideo));
  EXPECT_TRUE(waitFor([&] { return statusOf(QXMessageBodyTypeVideo) == QXDownloadStatusSucceeded; }));
  EXPECT_TRUE(av::MoviePlayerViewController::shownPaths().empty());
}

TEST_F(MessageActionsTest, AFirstTapOnAPictureOrVideoNotFetchedYetFetchesItUnderTheHud) {
  struct Case {
    const char* name;
    int32_t kind;
    bool refused;  // the server fails the fetch
    const char* hud;
    const char* hint;  // on failure
  };
  const Case cases[] = {
      {"picture", QXMessageBodyTypeImage, false, "正在下载图片...", nullptr},
      {"picture refused", QXMessageBodyTypeImage, true, "正在下载图片...", "图片下载失败"},
      {"video", QXMessageBodyTypeVideo, false, "正在下载视频...", nullptr},
      {"video refused", QXMessageBodyTypeVideo, true, "正在下载视频...", "视频下载失败"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const bool picture = c.kind == QXMessageBodyTypeImage;
    const std::string name = "first" + std::to_string(n) + (picture ? ".png" : ".mp4");
    sandbox::Fault refused;
    refused.status = 500;
    auto message = notFetched(picture, name, n, c.refused ? &refused : nullptr);
    open({message});
    const int64_t row = rowOf(message->messageId());
    ASSERT_GE(row, 0);
    ui::testing::clearHudHistory();
    ASSERT_NO_FATAL_FAILURE(tapBubble(row));
    bool shown = false;
    for (const auto& e : ui::testing::hudHistory())
      shown = shown || (e.action == "show" && e.text == c.hud && e.view == screen->view().get());
    EXPECT_TRUE(shown);
    auto hudGone = [&] {
      for (const auto& hud : ui::ProgressHUD::allHUDsForView(screen->view()))
        if (hud->labelText == c.hud && hud->isShowing())
          return false;
      return true;
    };
    ASSERT_TRUE(waitFor(hudGone));
    dispatch::RunLoop::main().drain();
    bool hidden = false;
    for (const auto& e : ui::testing::hudHistory())
      hidden = hidden || (e.action == "hide" && e.text == c.hud);
    EXPECT_TRUE(hidden);
    auto acked = [&] {
      const auto ids = readAcksSent(box->imSync(), kParent);
      return std::count(ids.begin(), ids.end(), message->messageId());
    };
    if (c.refused) {
      EXPECT_TRUE(waitFor([&] { return toasted(c.hint); }));
      EXPECT_FALSE(presented());
      EXPECT_EQ(acked(), 0);
    } else {
      EXPECT_TRUE(waitFor([&] { return acked() == 1; }));
      expectOpened(picture, name);
    }
    if (presented())
      presented()->dismissViewControllerAnimated(false, nullptr);
    box->imRest().clearFaults();
    dispatch::RunLoop::main().drain();
  }
}

// A picture or video still downloading when the rows are rebuilt (the app
// came back to the front): the download's completion, which holds the row
// tapped only weakly, opens the message in the row that shows it then.
TEST_F(MessageActionsTest, ADownloadEndingAfterARebuildOpensTheMessageInItsRowThen) {
  for (const bool picture : {true, false}) {
    SCOPED_TRACE(picture ? "picture" : "video");
    // The server holds the file a while: the rebuild comes first.
    sandbox::Fault slow;
    slow.delay = std::chrono::milliseconds(1500);
    const std::string name = picture ? "rebuilt.png" : "rebuilt.mp4";
    auto message = notFetched(picture, name, picture ? 1 : 2, &slow);
    open({message});
    const int64_t row = rowOf(message->messageId());
    ASSERT_GE(row, 0);
    const QuilMessageModel* tapped = modelAt(static_cast<size_t>(row)).get();
    ASSERT_NO_FATAL_FAILURE(tapBubble(row));
    const std::string hud = picture ? "正在下载图片..." : "正在下载视频...";
    auto downloading = [&] {
      for (const auto& h : ui::ProgressHUD::allHUDsForView(screen->view()))
        if (h->labelText == hud && h->isShowing())
          return true;
      return false;
    };
    ASSERT_TRUE(downloading());

    auto& app = ui::Application::shared();
    app.enterBackground();
    app.enterForeground();
    app.becomeActive();
    settle();
    ASSERT_TRUE(downloading()) << "the download ended before the rebuild";
    ASSERT_EQ(rowOf(message->messageId()), row);
    EXPECT_NE(modelAt(static_cast<size_t>(row)).get(), tapped) << "the rows were not rebuilt";

    ASSERT_TRUE(waitFor([&] { return presented() != nullptr; }));
    expectOpened(picture, name);
    presented()->dismissViewControllerAnimated(false, nullptr);
    box->imRest().clearFaults();
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().chatManager()->deleteConversation(kPeer, true);
    screen.reset();
  }
}

// --- pictures at the size shown ---

// The picture view of the row showing the message, null when none shows.
std::shared_ptr<ui::ImageView> pictureViewOf(const std::shared_ptr<ui::TableView>& table,
                                             int64_t row) {
  auto cell = std::dynamic_pointer_cast<QuilMessageCell>(
      ui::testing::cellForRow(table, ui::IndexPath{0, row}));
  return cell ? cell->bubbleView()->imageView : nullptr;
}

// Whether the view shows decoded pixels of its size at the screen's scale
// (the rows never hold an encoded picture): a filled view's picture covers
// its bounds, so it is no larger than covering them takes: along one side at
// least, no more pixels than the bounds' points times the scale.
bool showsPixelsOfItsSize(const ui::ImageView& view) {
  auto image = view.image();
  if (!image || !image->hasPixels() || image->isEncoded())
    return false;
  const double scale = ui::Screen::main().scale();
  return image->pixelWidth() <= std::ceil(view.bounds().width() * scale) + 1 ||
         image->pixelHeight() <= std::ceil(view.bounds().height() * scale) + 1;
}

constexpr const char* kPictureChild = "MessageActionsTest.PictureSessionChild";

// The measured child's pictures: "<side>", a side x side PNG it makes;
// "file:PATH", the picture the parent wrote there (a large JPEG's encoder
// would otherwise count in the child's peak).
std::string sessionPicture(const std::string& role) {
  if (role.rfind("file:", 0) == 0) {
    auto bytes = ns::FileManager::read(role.substr(5));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  return ovtest::stripedPng(std::atoi(role.c_str()), std::atoi(role.c_str()));
}

// The measured child's part (its pictures as sessionPicture() names them): a
// chat of three picture messages whose picture and thumbnail are such
// pictures opens, its rows show their pictures, and a tap on the middle one
// opens the browser, whose page shows it. It reports what it showed.
TEST_F(MessageActionsTest, PictureSessionChild) {
  const char* role = ovtest::childRole();
  if (!role)
    GTEST_SKIP() << "run as a measured child only";
  const std::string picture = sessionPicture(role);
  std::vector<std::shared_ptr<QXMessage>> messages;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "big" + std::to_string(i) + ".pic";
    const std::string path = dir_ + "/" + name;
    ns::FileManager::writeAtomically(path, picture);
    auto body = QXImageMessageBody::initWithLocalPath(path, name);
    body->setThumbnailLocalPath(path);
    body->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
    body->setDownloadStatus(QXDownloadStatusSucceeded);
    messages.push_back(received(body, i));
  }
  open(messages);
  // The decodes of large pictures run one after another: on a loaded machine
  // they take many seconds of real time, which is not what is measured.
  const auto waitLong = [](const std::function<bool()>& done) {
    return dispatch::RunLoop::main().runUntil(done, ovtest::kFarLimit);
  };
  std::vector<int64_t> rows;
  for (const auto& m : messages)
    rows.push_back(rowOf(m->messageId()));
  ASSERT_TRUE(waitLong([&] {
    for (int64_t row : rows)
      if (auto view = pictureViewOf(screen->tableView, row); !view || !showsPixelsOfItsSize(*view))
        return false;
    return true;
  }));
  ASSERT_NO_FATAL_FAILURE(tapBubble(rows[1]));
  ASSERT_TRUE(waitLong([&] { return browser() != nullptr; }));
  auto page = [&]() -> std::shared_ptr<ui::ImageView> {
    auto cell = std::dynamic_pointer_cast<OVPhotoBrowserCell>(
        browser()->collectionView()->cellForItemAtIndexPath(ui::IndexPath{0, 1}));
    return cell && cell->scrollView() ? cell->scrollView()->imageView() : nullptr;
  };
  // The page shows pixels decoded off the main thread, never the encoded
  // picture.
  ASSERT_TRUE(waitLong([&] { return page() && page()->image() && page()->image()->hasPixels(); }));
  const auto drawn = page()->image();
  const ui::Size screenPixels = ui::Screen::main().bounds().size;
  const double scale = ui::Screen::main().scale();
  const bool atScreenSize = drawn->pixelWidth() <= screenPixels.width * scale + 1 &&
                            drawn->pixelHeight() <= screenPixels.height * scale + 1;
  ovtest::reportPeakResident("rows " + std::to_string(rows.size()) + " browser " +
                             std::to_string(browser()->photos().size()) +
                             (atScreenSize ? " at screen size" : " larger than the screen"));
}

TEST_F(MessageActionsTest, HugePicturesCostTheChatAndItsBrowserWhatTheScreenShows) {
  // 7000 x 7000 pictures (196 MB each as pixels, about 150 KB on disk)
  // against 64 x 64 ones: the same session, its rows at the bubble's size and
  // the browser's page at the screen's.
  auto small = ovtest::peakResidentOfChild(kPictureChild, "64");
  auto huge = ovtest::peakResidentOfChild(kPictureChild, "7000");
  ASSERT_TRUE(small && huge);
  const std::string outcome = "rows 3 browser 3 at screen size";
  EXPECT_EQ(small->outcome, outcome);
  EXPECT_EQ(huge->outcome, outcome);
  if (!ovtest::kPeaksMeasureTheProgram)
    return;
  const int64_t rise = static_cast<int64_t>(huge->bytes) - static_cast<int64_t>(small->bytes);
  EXPECT_LT(rise, 64 << 20) << "small " << (small->bytes >> 20) << " MiB, huge "
                            << (huge->bytes >> 20) << " MiB";
}

TEST_F(MessageActionsTest, PhotosCostTheChatAndItsBrowserWhatTheScreenShows) {
  // A phone's own 4032 x 3024 photos (46 MiB each as pixels), and
  // progressive 6000 x 4000 ones, whose decode holds all their coefficients
  // (69 MiB) within the decode budget, against 64 x 64 pictures: every
  // picture shows, at the bubble's size and then at the screen's.
  auto photo = [&](const char* name, int w, int h, bool progressive) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(ns::FileManager::writeAtomically(
        path, ovtest::libjpegPicture(w, h, 3, progressive, [](int x, int y, int c) {
          return c == 0 ? (x * 7) & 0xff : c == 1 ? (y * 5) & 0xff : 90;
        })));
    return "file:" + path;
  };
  auto small = ovtest::peakResidentOfChild(kPictureChild, "64");
  auto phone = ovtest::peakResidentOfChild(kPictureChild, photo("phone.jpg", 4032, 3024, false));
  auto progressive =
      ovtest::peakResidentOfChild(kPictureChild, photo("progressive.jpg", 6000, 4000, true));
  ASSERT_TRUE(small && phone && progressive);
  const std::string outcome = "rows 3 browser 3 at screen size";
  EXPECT_EQ(phone->outcome, outcome);
  EXPECT_EQ(progressive->outcome, outcome);
  if (!ovtest::kPeaksMeasureTheProgram)
    return;
  auto rise = [&](const auto& peak) {
    return static_cast<int64_t>(peak->bytes) - static_cast<int64_t>(small->bytes);
  };
  EXPECT_LT(rise(phone), 64 << 20) << "small " << (small->bytes >> 20) << " MiB, phone photos "
                                   << (phone->bytes >> 20) << " MiB";
  EXPECT_LT(rise(progressive), (int64_t{64} << 20) + int64_t(ui::detail::kDefaultDecodeBudget))
      << "small " << (small->bytes >> 20) << " MiB, progressive photos "
      << (progressive->bytes >> 20) << " MiB";
}

TEST_F(MessageActionsTest, ARowsPictureIsDecodedOffTheMainThreadAndAReusedCellKeepsItsOwn) {
  ui::Image::purgeDecodedPixels();
  // Every picture the same size, so a reused cell's late answer would fit
  // the new row as well as its own.
  std::vector<std::shared_ptr<QXMessage>> messages;
  for (int i = 0; i < 30; ++i)
    messages.push_back(image("reuse" + std::to_string(i) + ".png", i, ns::Value(), 40));
  const uint64_t mark = dispatch::PendingWork::mark();
  open(messages);
  auto& table = *screen->tableView;
  const auto last = static_cast<int64_t>(screen->dataArray.size()) - 1;
  // Scrolled to the first row and back to the last at once: cells are reused
  // while the decodes of the rows they showed are still on their way.
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(ui::testing::cellForRow(screen->tableView, ui::IndexPath{0, 1}));
    ASSERT_TRUE(ui::testing::cellForRow(screen->tableView, ui::IndexPath{0, last}));
  }
  // The picture rows on screen.
  auto pictureRows = [&] {
    std::vector<std::shared_ptr<QuilMessageCell>> out;
    for (const auto& cell : table.visibleCells())
      if (auto row = std::dynamic_pointer_cast<QuilMessageCell>(cell);
          row && row->model() && row->model()->bodyType == QXMessageBodyTypeImage)
        out.push_back(row);
    return out;
  };
  // The reused cells ask for their pictures when they are laid out, at the
  // end of the main queue's next turn: until then no decode of theirs is
  // under way. So the wait is for every row on screen to show its picture,
  // and for the late answers to the rows the cells showed before to be back.
  ASSERT_TRUE(waitFor([&] {
    for (const auto& row : pictureRows())
      if (!showsPixelsOfItsSize(*row->bubbleView()->imageView))
        return false;
    return !dispatch::PendingWork::pendingSince(mark);
  }));
  dispatch::RunLoop::main().drain();
  int checked = 0;
  for (const auto& row : pictureRows()) {
    auto view = row->bubbleView()->imageView;
    ASSERT_TRUE(view->image());
    ASSERT_TRUE(showsPixelsOfItsSize(*view));
    // The pixels are this row's picture's: the same as its own decode.
    auto own = row->model()->thumbnailImage->pixelsFitting(view->image()->pixelWidth(),
                                                            view->image()->pixelHeight());
    ASSERT_TRUE(own.ok());
    auto shownPixels = view->image()->pixelsFitting(view->image()->pixelWidth(),
                                                     view->image()->pixelHeight());
    ASSERT_TRUE(shownPixels.ok());
    EXPECT_EQ(*own.value().rgba, *shownPixels.value().rgba)
        << static_cast<QXFileMessageBody&>(*row->model()->message->body()).displayName();
    ++checked;
  }
  EXPECT_GT(checked, 2);
}

TEST_F(MessageActionsTest, PictureBubblesTakeTheWidthOfTheirPicturesShape) {
  // Each row shows its thumbnail (a picture twice its size beside it): the
  // bubble is 105 wide for a landscape one, width x 120 / height + 25 for a
  // portrait one, and never wider than the thumbnail. The rows are laid out
  // while they show the placeholder; the decoded picture lays them out again.
  struct Case {
    const char* name;
    int width, height;
    bool video;
    double bubble;
    bool sent = false;  // sent from this device: a picture and no thumbnail size
  };
  const Case cases[] = {{"wide", 400, 300, false, 105},
                        {"tall", 300, 400, false, 300 * 120 / 400 + 25},
                        {"small", 32, 32, false, 32},
                        {"movie", 150, 200, true, 150 * 120 / 200 + 25},
                        {"sent", 300, 400, false, 300 * 120 / 400 + 25, true}};
  std::vector<std::shared_ptr<QXMessage>> messages;
  for (const auto& c : cases) {
    const std::string name = c.name;
    if (c.sent) {
      auto body = QXImageMessageBody::initWithLocalPath(png(name + ".png", c.width, c.height), name);
      auto m = received(body, static_cast<int64_t>(messages.size()));
      m->setDirection(QXMessageDirectionSend);
      m->setFrom(kParent);
      m->setTo(kPeer);
      messages.push_back(m);
      continue;
    }
    const std::string thumb = png("thumb_" + name + ".png", c.width, c.height);
    const ui::Size thumbSize{double(c.width), double(c.height)};
    if (c.video) {
      auto body = QXVideoMessageBody::initWithLocalPath(dir_ + "/" + name + ".mp4", name);
      body->setThumbnailLocalPath(thumb);
      body->setThumbnailSize(thumbSize);
      body->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
      messages.push_back(received(body, static_cast<int64_t>(messages.size())));
      continue;
    }
    auto body = QXImageMessageBody::initWithLocalPath(
        png(name + ".png", c.width * 2, c.height * 2), name);
    body->setThumbnailLocalPath(thumb);
    body->setThumbnailSize(thumbSize);
    body->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
    body->setDownloadStatus(QXDownloadStatusSucceeded);
    messages.push_back(received(body, static_cast<int64_t>(messages.size())));
  }
  const uint64_t mark = dispatch::PendingWork::mark();
  open(messages);
  auto cellOf = [&](size_t i) {
    return std::dynamic_pointer_cast<QuilMessageCell>(ui::testing::cellForRow(
        screen->tableView, ui::IndexPath{0, rowOf(messages[i]->messageId())}));
  };
  auto viewOf = [&](size_t i) -> std::shared_ptr<ui::ImageView> {
    auto cell = cellOf(i);
    if (!cell)
      return nullptr;
    return cases[i].video ? cell->bubbleView()->videoImageView : cell->bubbleView()->imageView;
  };
  // Row by row, each brought on screen, as a finger scrolls to it.
  for (size_t i = 0; i < messages.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto cell = cellOf(i);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(waitFor([&] {
      auto view = viewOf(i);
      return view && showsPixelsOfItsSize(*view) && !dispatch::PendingWork::pendingSince(mark);
    })) << ui::testing::describeScreen();
    dispatch::RunLoop::main().drain();
    const QuilBubbleView& bubble = *cell->bubbleView();
    EXPECT_NEAR(bubble.frame().width(), c.bubble, 0.01);
    // The view holds the thumbnail's pixels at the size shown, and the
    // thumbnail's own size.
    auto view = viewOf(i);
    EXPECT_EQ(view->image()->size(), (ui::Size{double(c.width), double(c.height)}));
    EXPECT_NEAR(view->frame().width(), c.bubble, 0.01);
    if (c.video) {
      // The play mark inside its bubble.
      const ui::Rect mark = bubble.videoTagView->convertRectToView(
          bubble.videoTagView->bounds(), cell->bubbleView().get());
      EXPECT_GE(mark.x(), 0);
      EXPECT_GE(mark.y(), 0);
      EXPECT_LE(mark.maxX(), bubble.frame().width());
      EXPECT_LE(mark.maxY(), bubble.frame().height());
      EXPECT_GT(mark.width(), 0);
    }
  }
}

// A row made while its picture's file was there, whose file is gone by the
// time the row decodes it (a sent picture's chat-buffer file, which the send
// moves into the conversation's folder): the row shows the picture where the
// message has it now, else its remote picture, never the failure mark. A
// picture the decoders refuse keeps the failure mark, with no fetch.
TEST_F(MessageActionsTest, ARowWhoseFileIsGoneShowsThePictureWhereTheMessageHasItNow) {
  // The remote picture on the web server, which the image downloader fetches.
  box->web().addFile("images/gone_remote.png", *ovtest::rampImage(30, 20)->pngData(), "image/png");
  const std::string remoteURL = box->web().baseUrl() + "images/gone_remote.png";
  const std::string cut = ovtest::stripedPng(300, 200);
  struct Case {
    const char* name;
    bool moved;      // the message's body names the file's new place
    bool served;     // the message's body has a remote address
    bool refused;    // the file is there, cut in half
  };
  const Case cases[] = {{"moved", true, false, false},
                        {"remote", false, true, false},
                        {"refused", false, true, true}};
  std::vector<std::shared_ptr<QuilMessageCell>> cells;
  std::vector<std::string> movedTo;
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::string path = png(name + ".png", 40, 30);
    if (c.refused)
      ns::FileManager::writeAtomically(path, cut.substr(0, cut.size() / 2));
    auto body = QXImageMessageBody::initWithLocalPath(path, name);
    body->setThumbnailLocalPath(path);
    body->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
    body->setDownloadStatus(QXDownloadStatusSucceeded);
    if (c.served) {
      body->setRemotePath(remoteURL);
      body->setThumbnailRemotePath(remoteURL);
    }
    auto model = QuilMessageModel::initWithMessage(received(body, 0));
    model->failImageName = QuilMessageViewController::kFailImageName;
    ASSERT_TRUE(model->thumbnailImage) << name;
    // The file goes after the row's model was made.
    if (c.moved) {
      const std::string to = dir_ + "/moved_" + name + ".png";
      ASSERT_TRUE(ns::FileManager::move(path, to));
      body->setLocalPath(to);
      body->setThumbnailLocalPath(to);
      movedTo.push_back(to);
    } else if (!c.refused) {
      ASSERT_TRUE(ns::FileManager::remove(path));
    }
    auto cell = QuilBaseMessageCell::initWithStyle(
        ui::TableViewCell::Style::Default, QuilMessageCell::cellIdentifierWithModel(*model), model);
    cell->setModel(model);
    cell->setFrame(ui::Rect(0, 150.0 * cells.size(), 375, 150));
    window->addSubview(cell);
    cells.push_back(cell);
  }
  // A picture keeps its file's data through a link of its own; with the
  // links gone too (the system's temporary folder cleared, or a file on a
  // filesystem where none could be made) the rows must find their pictures
  // again themselves.
  for (std::string base : {ns::AppHome::rootPath() + "/tmp",
                           std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")}) {
    std::error_code ignored;
    std::filesystem::remove_all(base + "/ov-held-pictures-" + std::to_string(::getpid()), ignored);
  }
  // A picture, not the failure mark (a small downloaded one is set encoded,
  // for the view to draw at its size).
  auto shows = [&](size_t i) {
    auto view = cells[i]->bubbleView()->imageView;
    return view->image() && view->image()->name().empty();
  };
  ASSERT_TRUE(waitFor([&] { return shows(0) && shows(1); }))
      << ui::testing::describeScreen();
  dispatch::RunLoop::main().drain();
  // The moved file's pixels, and the remote picture.
  auto pixelsOf = [](const std::shared_ptr<ui::Image>& image) {
    auto whole = image->pixelsFitting(image->pixelWidth(), image->pixelHeight());
    return whole.ok() ? *whole.value().rgba : std::vector<uint8_t>{};
  };
  auto moved = ui::Image::withContentsOfFile(movedTo[0]);
  ASSERT_TRUE(moved);
  const auto shownMoved = cells[0]->bubbleView()->imageView->image();
  EXPECT_EQ(pixelsOf(shownMoved),
            *moved->pixelsFitting(shownMoved->pixelWidth(), shownMoved->pixelHeight())
                 .value()
                 .rgba);
  EXPECT_EQ(cells[1]->bubbleView()->imageView->image()->pixelWidth(), 30);
  // The refused picture: the failure mark, and its remote address untouched
  // by it (the remote row fetched it once).
  auto refusedView = cells[2]->bubbleView()->imageView;
  EXPECT_TRUE(waitFor([&] {
    return refusedView->image() &&
           refusedView->image()->name() == QuilMessageViewController::kFailImageName &&
           !cells[2]->needsLayout();
  }));
  EXPECT_EQ(box->web().log().count("/images/gone_remote.png"), 1u);
  for (auto& cell : cells)
    cell->removeFromSuperview();
}

// Runs in a child process of its own, where no earlier test's pictures are
// still being decoded: the process's count of decodes is this chat's.
TEST_F(MessageActionsTest, ARefusedPictureIsDecodedOnceNotAtEveryOpening) {
  if (!ovtest::childRole()) {
    auto run = ovtest::peakResidentOfChild(
        "MessageActionsTest.ARefusedPictureIsDecodedOnceNotAtEveryOpening", "openings");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->outcome, "decodes 2 then 1")
        << "the clean picture and the refused one, then the clean picture only";
    return;
  }
  // A 7000 x 7000 PNG cut in half: a sound header, data the decoders refuse.
  const std::string huge = ovtest::stripedPng(7000, 7000);
  const std::string cutPath = dir_ + "/cut.png";
  ns::FileManager::writeAtomically(cutPath, huge.substr(0, huge.size() / 2));
  auto cut = QXImageMessageBody::initWithLocalPath(cutPath, "cut.png");
  cut->setThumbnailLocalPath(cutPath);
  cut->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
  cut->setDownloadStatus(QXDownloadStatusSucceeded);
  auto clean = image("clean.png", 1, ns::Value(), 40);
  auto refused = received(cut, 0);
  ASSERT_TRUE(QXClient::sharedClient().chatManager()->importMessages({refused, clean}));
  // One opening: the rows shown, the refused one with its failure mark.
  auto opening = [&] {
    ui::Image::purgeDecodedPixels();  // each opening decodes what it shows anew
    const uint64_t before = ui::Image::pictureDecodes();
    const uint64_t mark = dispatch::PendingWork::mark();
    open({});
    EXPECT_TRUE(waitFor([&] {
      auto cleanView = pictureViewOf(screen->tableView, rowOf(clean->messageId()));
      return cleanView && showsPixelsOfItsSize(*cleanView) &&
             !dispatch::PendingWork::pendingSince(mark);
    }));
    dispatch::RunLoop::main().drain();
    auto cutView = pictureViewOf(screen->tableView, rowOf(refused->messageId()));
    EXPECT_TRUE(cutView && cutView->image() &&
                cutView->image()->name() == QuilMessageViewController::kFailImageName);
    const uint64_t decodes = ui::Image::pictureDecodes() - before;
    screen.reset();
    nav.reset();
    window->setRootViewController(nullptr);
    dispatch::RunLoop::main().drain();
    return decodes;
  };
  const uint64_t first = opening();
  const uint64_t second = opening();
  // The refused file is left as it is: its identity is what is remembered.
  EXPECT_EQ(ns::FileManager::read(cutPath)->size(), huge.size() / 2);
  ovtest::reportPeakResident("decodes " + std::to_string(first) + " then " +
                             std::to_string(second));
}

TEST_F(MessageActionsTest, APictureServedAsAnErrorPageIsAFailedDownloadThatATapFetchesAgain) {
  struct Case {
    const char* name;
    bool html;  // else an empty body
  };
  const Case cases[] = {{"html page", true}, {"empty body", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string name = "served" + std::to_string(n) + ".png";
    sandbox::Fault page;
    page.nonJsonBody = c.html;
    page.emptyBody = !c.html;
    auto message = notFetched(true, name, n, &page);
    open({message});
    const int64_t row = rowOf(message->messageId());
    ASSERT_GE(row, 0);
    auto stored = [&] {
      auto m = screen->conversation->loadMessageWithId(message->messageId());
      return std::dynamic_pointer_cast<QXImageMessageBody>(m->body());
    };
    ui::testing::clearHudHistory();
    ASSERT_NO_FATAL_FAILURE(tapBubble(row));
    EXPECT_TRUE(waitFor([&] { return toasted("图片下载失败"); }));
    EXPECT_FALSE(presented());
    EXPECT_EQ(stored()->downloadStatus(), QXDownloadStatusFailed);
    EXPECT_FALSE(ns::FileManager::exists(stored()->localPath())) << "no page kept as the picture";

    // The server mended: the next tap fetches the picture and shows it.
    box->imRest().clearFaults();
    ASSERT_NO_FATAL_FAILURE(tapBubble(rowOf(message->messageId())));
    ASSERT_TRUE(waitFor([&] { return presented() != nullptr; }));
    expectOpened(true, name);
    EXPECT_EQ(stored()->downloadStatus(), QXDownloadStatusSucceeded);
    EXPECT_TRUE(ui::Image::withContentsOfFile(stored()->localPath()));
    presented()->dismissViewControllerAnimated(false, nullptr);
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().chatManager()->deleteConversation(kPeer, true);
    screen.reset();
  }
}

TEST_F(MessageActionsTest, AThumbnailServedAsAnErrorPageFailsAndATapFetchesItAgain) {
  sandbox::Fault page;
  page.nonJsonBody = true;
  auto picture = unfetchedPicture("th.png", "th_th.png", page);
  auto message = received(picture, 0);
  open({message});
  auto status = [&] {
    auto m = screen->conversation->loadMessageWithId(message->messageId());
    return static_cast<QXImageMessageBody&>(*m->body()).thumbnailDownloadStatus();
  };
  // The list's own fetch of the thumbnail gets the page: failed, no file.
  ASSERT_TRUE(waitFor([&] { return status() == QXDownloadStatusFailed; }));
  EXPECT_FALSE(ns::FileManager::exists(dir_ + "/th_th.png"));

  box->imRest().clearFaults();
  ASSERT_NO_FATAL_FAILURE(tapBubble(rowOf(message->messageId())));
  ASSERT_TRUE(waitFor([&] { return status() == QXDownloadStatusSucceeded; }));
  ASSERT_TRUE(waitFor([&] {
    auto view = pictureViewOf(screen->tableView, rowOf(message->messageId()));
    return view && showsPixelsOfItsSize(*view) && view->image()->pixelWidth() == 6;
  }));
}

TEST_F(MessageActionsTest, VideoWithFileAndThumbnailPlaysInTheMoviePlayer) {
  const std::string movie = dir_ + "/clip.mp4";
  ns::FileManager::writeAtomically(movie, "movie bytes");
  auto body = QXVideoMessageBody::initWithLocalPath(movie, "clip.mp4");
  body->setThumbnailLocalPath(png("clip.png"));
  body->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
  body->setDownloadStatus(QXDownloadStatusSucceeded);
  open({received(body, 0)});
  screen->messageCellSelected(modelAt(1));
  auto player = std::dynamic_pointer_cast<av::MoviePlayerViewController>(presented());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->contentPath(), movie);
  EXPECT_EQ(player->movieSourceType, av::MovieSourceType::File);
  EXPECT_TRUE(player->isPreparedToPlay());
}

TEST_F(MessageActionsTest, FirstVoicePlayMarksItPlayedInTheStoreAndASecondTapStops) {
  const std::string amr = dir_ + "/v.amr";
  ns::FileManager::writeAtomically(amr, av::AmrCodec::encode(std::vector<int16_t>(8000 * 2, 100)));
  auto voice = QXVoiceMessageBody::initWithLocalPath(amr, "v.amr");
  voice->setDownloadStatus(QXDownloadStatusSucceeded);
  auto pending = QXVoiceMessageBody::initWithLocalPath(amr, "p.amr");
  pending->setDownloadStatus(QXDownloadStatusDownloading);
  open({received(voice, 0), received(pending, 1)});
  const Model model = modelAt(1);
  ASSERT_EQ(model->bodyType, QXMessageBodyTypeVoice);
  ASSERT_FALSE(model->isMediaPlayed);

  screen->messageCellSelected(model);
  auto devices = QuilAudioDeviceManager::sharedInstance();
  EXPECT_TRUE(devices->isPlaying());
  EXPECT_TRUE(model->isMediaPlaying);
  EXPECT_TRUE(ui::Device::current().proximityMonitoringEnabled());
  auto stored = screen->conversation->loadMessageWithId(model->messageId);
  EXPECT_TRUE(stored->ext()["isPlayed"].boolValue()) << "read back from the store";

  // The tap on the playing voice stops it.
  screen->messageCellSelected(model);
  EXPECT_FALSE(devices->isPlaying());
  EXPECT_FALSE(model->isMediaPlaying);

  // Played to its end: the model stops, the sensor goes off.
  screen->messageCellSelected(model);
  ASSERT_TRUE(devices->isPlaying());
  advance(2.5);
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(model->isMediaPlaying);
  EXPECT_FALSE(ui::Device::current().proximityMonitoringEnabled());

  // A voice still downloading only shows the hint.
  ui::testing::clearHudHistory();
  screen->messageCellSelected(modelAt(2));
  EXPECT_TRUE(toasted("正在下载语音，请稍后点击"));
  EXPECT_FALSE(devices->isPlaying());
}

TEST_F(MessageActionsTest, OpeningAPictureVideoOrVoiceSendsItsReadReceipt) {
  const std::string amr = dir_ + "/r.amr";
  ns::FileManager::writeAtomically(amr, av::AmrCodec::encode(std::vector<int16_t>(8000, 100)));
  auto voice = QXVoiceMessageBody::initWithLocalPath(amr, "r.amr");
  voice->setDownloadStatus(QXDownloadStatusSucceeded);
  const std::string clip = dir_ + "/r.mp4";
  ns::FileManager::writeAtomically(clip, "movie bytes");
  auto video = QXVideoMessageBody::initWithLocalPath(clip, "r.mp4");
  video->setThumbnailLocalPath(png("r.png"));
  video->setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
  video->setDownloadStatus(QXDownloadStatusSucceeded);
  open({text("hi", 0), image("picture.png", 1), received(video, 2), received(voice, 3),
        image("handled.png", 4)});
  auto sent = [] { return readAcksSent(box->imSync(), kParent); };
  auto acked = [&](const Model& m) {
    const auto ids = sent();
    return std::count(ids.begin(), ids.end(), m->message->messageId());
  };
  // The page load sends the text's receipt; the others wait for opening.
  ASSERT_TRUE(waitFor([&] { return acked(modelWithText("hi")) == 1; }));
  auto delegate = std::make_shared<SelectingDelegate>();
  screen->delegate = delegate;
  struct Case {
    const char* name;
    size_t row;
    std::optional<bool> handled;  // the delegate's answer to the tap
  };
  const std::vector<Case> cases = {
      {"a picture opened", 2, std::nullopt},
      {"a video played", 3, std::nullopt},
      {"a voice played", 4, std::nullopt},
      {"a tap the delegate handled", 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Model m = modelAt(c.row);
    ASSERT_TRUE(m);
    EXPECT_EQ(acked(m), 0);
    delegate->handled = c.handled;
    screen->messageCellSelected(m);
    EXPECT_TRUE(waitFor([&] { return acked(m) == 1; }));
    if (presented())
      presented()->dismissViewControllerAnimated(false, nullptr);
    QuilAudioDeviceManager::sharedInstance()->stopPlaying();
    dispatch::RunLoop::main().drain();
  }
}

TEST_F(MessageActionsTest, AGroupsPictureOpensWithoutAReadReceipt) {
  // A group without demo messages, so the page holds only this picture.
  const std::string group = "1200050001";
  auto picture = image("group.png", 0);
  auto m = QXMessage::initWithConversationID(group, "ovt60001", group, picture->body(),
                                             ns::Value());
  m->setChatType(QXChatTypeGroupChat);
  m->setDirection(QXMessageDirectionReceive);
  m->setServerTime(kMinute);
  m->setTimestamp(kMinute);
  ASSERT_TRUE(QXClient::sharedClient().chatManager()->importMessages({m}));
  screen = QuilMessageViewController::initWithConversationChatter(group, 1);
  nav = std::make_shared<ui::NavigationController>(screen);
  window->setRootViewController(nav);
  screen->view();
  screen->setShowRefreshHeader(true);
  settle();
  Model row;
  for (const auto& r : screen->dataArray)
    if (auto* model = std::get_if<Model>(&r); model && (*model)->messageId == m->messageId())
      row = *model;
  ASSERT_TRUE(row);
  screen->messageCellSelected(row);
  ASSERT_TRUE(browser());
  // The screen's own choice (the core would drop a group receipt anyway).
  EXPECT_FALSE(screen->_shouldSendHasReadAckForMessage(row->message, true));
  dispatch::RunLoop::main().drain();
  const auto ids = readAcksSent(box->imSync(), kParent);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), m->messageId()), 0);
}

TEST_F(MessageActionsTest, ProximitySwitchesTheAudioSessionCategory) {
  open({});
  struct Case {
    bool close;
    const char* category;
    bool sensorAfter;
  };
  const std::vector<Case> cases = {
      {true, av::kAudioSessionCategoryPlayAndRecord, true},
      {false, av::kAudioSessionCategoryPlayback, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category);
    av::AudioSession::shared().reset();
    QuilAudioDeviceManager::sharedInstance()->enableProximitySensor();
    ui::Device::current().setProximityState(c.close);
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(av::AudioSession::shared().category(), c.category);
    EXPECT_TRUE(av::AudioSession::shared().isActive());
    EXPECT_EQ(ui::Device::current().proximityMonitoringEnabled(), c.sensorAfter);
  }
}

}  // namespace

namespace {

class RecordingTest : public MessageActionsTest {
 protected:
  void SetUp() override {
    MessageActionsTest::SetUp();
    av::Authorization::reset();
    open({});
    toolbar = std::dynamic_pointer_cast<QuilChatToolbar>(screen->chatToolbar());
    ASSERT_TRUE(toolbar);
    button = toolbar->recordButton;
    ASSERT_TRUE(button);
  }
  void TearDown() override {
    av::Authorization::reset();
    MessageActionsTest::TearDown();
  }
  // The finger goes down on the record button and stays.
  void press() {
    button->setHighlighted(true);
    screen->didStartRecordingVoiceAction(screen->recordView, button);
  }
  // Waits until the permission's answer has been handled on the main queue.
  bool answered() {
    return waitFor([&] { return !ui::ProgressHUD::HUDForView(screen->view()) ||
                                !ui::ProgressHUD::HUDForView(screen->view())->isShowing(); });
  }
  std::shared_ptr<QuilChatToolbar> toolbar;
  std::shared_ptr<ui::Button> button;
};

TEST_F(RecordingTest, ALiftBeforeThePermissionAnswerRecordsNothing) {
  press();
  EXPECT_TRUE(toasted("准备中"));
  button->setHighlighted(false);  // lifted at once
  ASSERT_TRUE(answered());
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(screen->isCanRecordAudio());
  EXPECT_FALSE(QuilAudioDeviceManager::sharedInstance()->isRecording());
  EXPECT_FALSE(screen->recordView->superview()) << "no overlay";
}

TEST_F(RecordingTest, ARefusedMicrophoneShowsItsText) {
  av::Authorization::setMicrophone(av::AuthorizationStatus::Denied);
  press();
  ASSERT_TRUE(waitFor([&] {
    return toasted("请在iPhone的【设置】-【隐私】-【麦克风】中，允许Pellucina访问。");
  }));
  EXPECT_FALSE(screen->isCanRecordAudio());
  EXPECT_FALSE(QuilAudioDeviceManager::sharedInstance()->isRecording());
}

TEST_F(RecordingTest, AShortRecordingShowsTimeShortForOneSecond) {
  press();
  ASSERT_TRUE(waitFor([] { return QuilAudioDeviceManager::sharedInstance()->isRecording(); }));
  EXPECT_EQ(screen->recordView->superview().get(), screen->view().get()) << "the overlay is up";
  button->setHighlighted(false);
  screen->didFinishRecoingVoiceAction(screen->recordView);
  ASSERT_TRUE(waitFor([] { return toasted("录音时间太短"); }));
  EXPECT_FALSE(screen->recordView->superview());
  auto hud = ui::ProgressHUD::HUDForView(screen->view());
  ASSERT_TRUE(hud);
  advance(0.9);
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(hud->isShowing());
  advance(0.2);
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(hud->isShowing());
  const auto left = ns::FileManager::contentsOfDirectory(QuilAudioDeviceManager::recordFolder());
  EXPECT_TRUE(!left || left->empty()) << "a short recording leaves no file";
}

TEST_F(RecordingTest, GesturesGoToTheDelegateThatAnswersElseToTheOverlay) {
  struct Events : QuilMessageViewControllerDelegate {
    bool messageViewControllerDidSelectRecordViewWithEvenType(QuilMessageViewController&,
                                                              const std::shared_ptr<ui::View>&,
                                                              int32_t type) override {
      types.push_back(type);
      return true;
    }
    std::vector<int32_t> types;
  };
  auto overlay = std::dynamic_pointer_cast<QuilRecordView>(screen->recordView);
  ASSERT_TRUE(overlay);
  using State = QuilRecordView::State;
  // The finger is already up: no recording starts after the answer.
  auto gestures = [&](std::vector<State>* states) {
    screen->didStartRecordingVoiceAction(screen->recordView, button);
    ASSERT_TRUE(answered());
    dispatch::RunLoop::main().drain();
    states->push_back(overlay->state());
    screen->didDragOutsideAction(screen->recordView);
    states->push_back(overlay->state());
    screen->didDragInsideAction(screen->recordView);
    states->push_back(overlay->state());
    screen->didCancelRecordingVoiceAction(screen->recordView);
    states->push_back(overlay->state());
  };
  std::vector<State> states;
  gestures(&states);
  EXPECT_EQ(states, (std::vector<State>{State::Recording, State::ReleaseToCancel, State::Recording,
                                        State::Idle}));

  auto events = std::make_shared<Events>();
  screen->delegate = events;
  states.clear();
  gestures(&states);
  screen->didFinishRecoingVoiceAction(screen->recordView);
  EXPECT_EQ(events->types, (std::vector<int32_t>{0, 4, 3, 2, 1}));
  EXPECT_EQ(states, std::vector<State>(4, State::Idle)) << "the delegate took every event";
  EXPECT_FALSE(QuilAudioDeviceManager::sharedInstance()->isRecording());
}

TEST_F(RecordingTest, ARecordedVoiceArrivesAtTheServerAsAnAmrFileWithItsDuration) {
  press();
  ASSERT_TRUE(waitFor([] { return QuilAudioDeviceManager::sharedInstance()->isRecording(); }));
  advance(2.6);
  dispatch::RunLoop::main().drain();
  button->setHighlighted(false);
  screen->didFinishRecoingVoiceAction(screen->recordView);
  Model sent;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& row : screen->dataArray)
      if (auto* m = std::get_if<Model>(&row);
          m && (*m)->bodyType == QXMessageBodyTypeVoice &&
          (*m)->message->status() == QXMessageStatusSucceeded)
        sent = *m;
    return sent != nullptr;
  }));
  auto* voice = dynamic_cast<QXVoiceMessageBody*>(sent->message->body().get());
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->duration(), 2);
  const std::string remote = voice->remotePath();
  const auto file = box->imModel().file(remote.substr(remote.rfind('/') + 1));
  ASSERT_TRUE(file) << remote;
  EXPECT_EQ(file->bytes.substr(0, 6), "#!AMR\n");
  auto pcm = av::AmrCodec::decode(file->bytes);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->size(), 5u * 4000) << "five half-second buffers";
}

}  // namespace

namespace {

class PickingTest : public MessageActionsTest {
 protected:
  void SetUp() override {
    MessageActionsTest::SetUp();
    av::Authorization::reset();
    av::URLAsset::resetPresets();
    av::AssetExportSession::resetScript();
    open({});
    more = std::dynamic_pointer_cast<QuilChatBarMoreView>(screen->chatBarMoreView);
    ASSERT_TRUE(more);
  }
  void TearDown() override {
    av::Authorization::reset();
    av::URLAsset::resetPresets();
    av::AssetExportSession::resetScript();
    MessageActionsTest::TearDown();
  }
  // The picker the photo item of the more panel shows.
  std::shared_ptr<av::ImagePickerController> photoPicker() {
    screen->moreViewPhotoAction(*more);
    return std::dynamic_pointer_cast<av::ImagePickerController>(presented());
  }
  // A movie file of `seconds` in the test's folder.
  std::string movie(const std::string& name, double seconds) {
    const std::string path = dir_ + "/" + name;
    ns::FileManager::writeAtomically(path, "not really a movie");
    av::MoviePreset preset;
    preset.durationSeconds = seconds;
    av::URLAsset::presetMovie(path, preset);
    return path;
  }
  // Files the picker copied into the home's tmp folder (its movies and what
  // was made from them).
  static std::vector<std::string> tmpMovies() {
    std::vector<std::string> out;
    for (const auto& name : ns::FileManager::contentsOfDirectory(ns::AppHome::tmp())
                                .value_or(std::vector<std::string>{}))
      if (name.ends_with(".mov") || name.ends_with(".mp4"))
        out.push_back(name);
    return out;
  }
  size_t sent() const { return screen->messsagesSource.size(); }
  // The stored analytics records of sent videos of this conversation.
  static size_t videoEvents() {
    size_t n = 0;
    const ns::Value logs = TVorClick::norLogs();
    for (const auto& record : logs.items())
      n += record["module"].stringValue() == "m_GJ8yeWN6" &&
           record["op"].stringValue() == "o_Kkx2lHu1" &&
           record["etc"].stringValue() == R"({"s0":")" + std::string(kPeer) + R"("})";
    return n;
  }
  std::shared_ptr<QuilChatBarMoreView> more;
};

TEST_F(PickingTest, PermissionsRefusedShowTheirTextsAndPresentNothing) {
  struct Case {
    const char* name;
    std::function<void()> refuse;
    std::function<void()> act;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"photo library denied", [] { av::Authorization::setPhotoLibrary(av::AuthorizationStatus::Denied); },
       [&] { screen->moreViewPhotoAction(*more); }, "请到系统设置页面打开相册访问权限!"},
      {"photo library restricted",
       [] { av::Authorization::setPhotoLibrary(av::AuthorizationStatus::Restricted); },
       [&] { screen->moreViewPhotoAction(*more); }, "请到系统设置页面打开相册访问权限!"},
      {"camera denied (photo)", [] { av::Authorization::setCamera(av::AuthorizationStatus::Denied); },
       [&] { screen->moreViewTakePicAction(*more); }, "请到系统设置页面打开相机访问权限!"},
      {"camera restricted (video)",
       [] { av::Authorization::setCamera(av::AuthorizationStatus::Restricted); },
       [&] { screen->moreViewTakeVideoAction(*more); }, "请到系统设置页面打开相机访问权限!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    av::Authorization::reset();
    ui::testing::clearHudHistory();
    c.refuse();
    c.act();
    EXPECT_TRUE(toasted(c.text));
    EXPECT_FALSE(presented());
  }
  // Allowed: the picker shows over the screen, which counts as not shown.
  av::Authorization::reset();
  screen->moreViewTakeVideoAction(*more);
  auto picker = std::dynamic_pointer_cast<av::ImagePickerController>(presented());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->sourceType, av::ImagePickerSourceType::Camera);
  EXPECT_EQ(picker->mediaTypes, std::vector<std::string>{av::kMediaTypeMovie});
  EXPECT_FALSE(screen->isViewDidAppear());
  picker->cancel();
  EXPECT_TRUE(screen->isViewDidAppear());
  EXPECT_FALSE(presented());
  // Made once, reused.
  EXPECT_EQ(photoPicker(), picker);
  EXPECT_EQ(picker->mediaTypes,
            (std::vector<std::string>{av::kMediaTypeImage, av::kMediaTypeMovie}));
}

TEST_F(PickingTest, LibraryImagesUpToTenMillionBytesAreSentCameraPhotosAlways) {
  const ns::Data picture = *ovtest::rampImage(8, 6)->pngData();
  struct Case {
    const char* name;
    std::optional<size_t> bytes;  // library data; nullopt: an unreadable asset
    bool sent;
  };
  const std::vector<Case> cases = {
      {"10,000,000 bytes", 10000000, true},
      {"10,000,001 bytes", 10000001, false},
      {"unreadable data", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::clearHudHistory();
    std::string reference = "assets-library://asset/asset.png?id=missing&ext=png";
    if (c.bytes) {
      ns::Data data = picture;
      data.resize(*c.bytes, '\0');  // a picture with padding after its end
      reference = *av::PhotoLibrary::addAsset(data, "png");
    }
    const size_t before = sent();
    auto picker = photoPicker();
    ASSERT_TRUE(picker);
    picker->pick(ns::Value::dict({{av::kImagePickerMediaType, av::kMediaTypeImage},
                                  {av::kImagePickerReferenceURL, reference}}));
    EXPECT_EQ(sent() - before, c.sent ? 1u : 0u);
    EXPECT_EQ(toasted("图片太大了，换个小点的"), !c.sent);
    EXPECT_FALSE(presented()) << "the picker is dismissed";
    EXPECT_TRUE(screen->isViewDidAppear());
  }
  // A camera photo has no reference: sent as the picked image, any size.
  screen->moreViewTakePicAction(*more);
  auto camera = std::dynamic_pointer_cast<av::ImagePickerController>(presented());
  ASSERT_TRUE(camera);
  const size_t before = sent();
  camera->pick(ns::Value::dict({{av::kImagePickerMediaType, av::kMediaTypeImage},
                                {av::kImagePickerOriginalImage,
                                 ns::Value(ovtest::rampImage(4000, 3000))}}));
  EXPECT_EQ(sent() - before, 1u);
}

TEST_F(PickingTest, MoviesAreConvertedAndSentUpToThirtyWholeSecondsOnlyWhenTheExportCompletes) {
  struct Case {
    const char* name;
    std::string file;
    double seconds;
    std::optional<av::AssetExportSession::Outcome> outcome;
    bool sent;
    const char* hint;
  };
  const std::vector<Case> cases = {
      {"30.9 s is 30 whole seconds", "a.mov", 30.9, std::nullopt, true, nullptr},
      {"31 s is too long", "b.mov", 31, std::nullopt, false, "视频时长不能超过30秒，换个小点的"},
      {"a failed export sends nothing", "c.mov", 5, av::AssetExportSession::Outcome::Fail, false,
       nullptr},
      {"a cancelled export sends nothing", "d.mov", 5, av::AssetExportSession::Outcome::Cancel,
       false, nullptr},
      {"an .mp4 source gets a name of its own", "e.mp4", 5, std::nullopt, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::clearHudHistory();
    av::AssetExportSession::resetScript();
    if (c.outcome)
      av::AssetExportSession::scriptOutcome(*c.outcome);
    const std::string source = movie(c.file, c.seconds);
    const size_t before = sent();
    const size_t eventsBefore = videoEvents();
    auto picker = photoPicker();
    ASSERT_TRUE(picker);
    std::string error;
    ASSERT_TRUE(picker->pickFile(source, &error)) << error;
    EXPECT_EQ(sent() - before, c.sent ? 1u : 0u);
    if (c.hint) {
      EXPECT_TRUE(toasted(c.hint));
    }
    // A sent video is counted with its conversation.
    EXPECT_EQ(videoEvents() - eventsBefore, c.sent ? 1u : 0u);
    EXPECT_TRUE(ns::FileManager::exists(source)) << "the user's file is never touched";
    const auto exported = av::AssetExportSession::exportedPaths();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_TRUE(exported[0].ends_with(".mp4"));
    // The picker's copy is gone; what the export made stays only when sent.
    const auto left = tmpMovies();
    if (c.sent) {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(ns::AppHome::tmp() + "/" + left[0], exported[0]);
      auto* video = dynamic_cast<QXVideoMessageBody*>(
          screen->messsagesSource.back()->body().get());
      ASSERT_TRUE(video);
      EXPECT_EQ(video->localPath(), exported[0]);
      ns::FileManager::remove(exported[0]);
    } else if (!c.hint) {
      EXPECT_TRUE(left.empty());
    } else {
      ns::FileManager::remove(exported[0]);
    }
  }
}

TEST_F(PickingTest, LocationItemSendsThePickedPlaceAndCallItemsPostTheChatter) {
  QuilLocationViewController::setCurrentLocation(
      QuilLocationViewController::Place{31.2, 121.5, "上海"});
  screen->moreViewLocationAction(*more);
  auto picking = std::dynamic_pointer_cast<QuilLocationViewController>(nav->topViewController());
  ASSERT_TRUE(picking);
  picking->view();
  picking->sendLocation();
  QuilLocationViewController::setCurrentLocation(std::nullopt);
  ASSERT_EQ(sent(), 1u);
  const auto message = screen->messsagesSource.back();
  auto* place = dynamic_cast<QXLocationMessageBody*>(message->body().get());
  ASSERT_TRUE(place);
  EXPECT_DOUBLE_EQ(place->latitude(), 31.2);
  EXPECT_DOUBLE_EQ(place->longitude(), 121.5);
  EXPECT_EQ(place->address(), "上海");
  EXPECT_TRUE(waitFor([&] { return message->status() == QXMessageStatusSucceeded; }));

  // The call items only post the conversation for a caller no part observes.
  NotificationRecorder calls({QuilMessageViewController::kCallOutNotification});
  screen->moreViewAudioCallAction(*more);
  screen->moreViewVideoCallAction(*more);
  EXPECT_EQ(calls.objects, (std::vector<ns::Value>{ns::Value::dict({{"chatter", kPeer}, {"type", 0}}),
                                                   ns::Value::dict({{"chatter", kPeer}, {"type", 1}})}));
}

TEST(ConvertToMp4, AnswersOnlyACompletedExportUnderADistinctName) {
  const std::string dir = ovtest::makeTempDir("convert");
  ASSERT_FALSE(dir.empty());
  const std::string source = dir + "/clip.mp4";
  ns::FileManager::writeAtomically(source, "movie");
  av::AssetExportSession::resetScript();
  // The target beside it is taken: the next free name.
  ns::FileManager::writeAtomically(dir + "/clip-1.mp4", "older");
  const auto made = QuilMessageViewController::_convert2Mp4("file://" + source);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, dir + "/clip-2.mp4");
  EXPECT_EQ(ns::FileManager::read(*made), "movie");
  EXPECT_EQ(ns::FileManager::read(dir + "/clip-1.mp4"), "older");
  // A file that is not there offers no preset: nil.
  EXPECT_FALSE(QuilMessageViewController::_convert2Mp4(dir + "/none.mov"));
  av::AssetExportSession::scriptOutcome(av::AssetExportSession::Outcome::Fail);
  EXPECT_FALSE(QuilMessageViewController::_convert2Mp4(source));
  av::AssetExportSession::resetScript();
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

constexpr const char* kChatroom = "1300000001";

class ChatroomScreenTest : public MessageActionsTest {
 protected:
  static std::string onceJoinedKey() { return std::string("OnceJoinedChatrooms_") + kParent; }
  bool isMember() const {
    for (const auto& room : box->imModel().chatrooms())
      if (room.id == kChatroom)
        return room.hasMember(kParent);
    return false;
  }
  void openRoom() {
    screen = QuilMessageViewController::initWithConversationChatter(kChatroom, 2);
    ASSERT_TRUE(screen);
    nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    nav->pushViewController(screen, false);
    screen->view();
  }
  bool joined() {
    return waitFor([&] { return ns::UserDefaults::standard()->dictionaryForKey(onceJoinedKey())
                                    .contains(kChatroom); });
  }
};

TEST_F(ChatroomScreenTest, JoinsOnOpenAndAgainAsAMemberSavingOnlyMissingIds) {
  ns::UserDefaults::standard()->setObject(ns::Value::dict({{"1300000009", "旧的"}}),
                                          onceJoinedKey());
  ui::testing::clearHudHistory();
  openRoom();
  EXPECT_TRUE(toasted("正在加入聊天室..."));
  ASSERT_TRUE(joined());
  EXPECT_TRUE(isMember());
  auto rooms = ns::UserDefaults::standard()->dictionaryForKey(onceJoinedKey());
  EXPECT_EQ(rooms["1300000009"].stringValue(), "旧的") << "kept";
  EXPECT_TRUE(rooms[kChatroom].isString());

  // A second screen joins a chatroom already joined (701 inside the client):
  // no failure hint, and the saved subject is not replaced.
  ns::UserDefaults::standard()->setObject(ns::Value::dict({{kChatroom, "mine"}}), onceJoinedKey());
  ui::testing::clearHudHistory();
  screen.reset();
  openRoom();
  ASSERT_TRUE(waitFor([&] { return !ui::ProgressHUD::HUDForView(screen->view()); }));
  EXPECT_FALSE(toasted("加入聊天室1300000001失败"));
  EXPECT_EQ(ns::UserDefaults::standard()->dictionaryForKey(onceJoinedKey())[kChatroom].stringValue(),
            "mine");
  EXPECT_TRUE(isMember());
  ns::UserDefaults::standard()->removeObjectForKey(onceJoinedKey());
}

TEST_F(ChatroomScreenTest, AScreenGoneBeforeTheAnswerLeavesAndDropsTheConversation) {
  // Joined and gone, then joined again (701) and gone: both leave.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "a fresh join" : "a join answered 701");
    if (round == 1) {
      std::optional<QXError> error;
      QXClient::sharedClient().roomManager()->joinChatroom(kChatroom, &error);
      ASSERT_FALSE(error);
      ASSERT_TRUE(isMember());
    }
    // A screen whose view never loaded (a shown one lives on for its
    // delayed network check) asks to join and goes at once.
    auto going = QuilMessageViewController::initWithConversationChatter(kChatroom, 2);
    std::weak_ptr<QuilMessageViewController> gone = going;
    going->joinChatroom(kChatroom);
    going.reset();
    ASSERT_TRUE(waitFor([&] {
      return !isMember() &&
             !QXClient::sharedClient().chatManager()->getConversation(kChatroom, 2, false);
    })) << isMember() << " " << (gone.lock() != nullptr);
  }
  EXPECT_FALSE(ns::UserDefaults::standard()->dictionaryForKey(onceJoinedKey()).contains(kChatroom));
}

TEST_F(ChatroomScreenTest, MemberHintsAndAKickPopTheScreen) {
  openRoom();
  ASSERT_TRUE(joined());
  ui::testing::clearHudHistory();
  // A teacher on an IM client of its own comes and goes.
  const std::string work = ns::AppHome::tmp() + "/teacher";
  ASSERT_TRUE(ns::FileManager::createDirectory(work, true));
  auto configs = std::make_shared<quillon::QXChatConfigs>("", work,
                                                         StartupSettings::kIMAppKeyProduction, 0);
  configs->privateConfigs->serverListUrl = box->imRest().serverListUrl();
  auto teacher = quillon::QXChatClient::create(configs);
  ASSERT_EQ(teacher->login("ovt60001", "ov60001im")->code, 0);
  quillon::QXError error;
  ASSERT_TRUE(teacher->getChatroomManager()->joinChatroom(kChatroom, error));
  EXPECT_TRUE(waitFor([] { return toasted("ovt60001加入聊天室1300000001"); }));
  teacher->getChatroomManager()->leaveChatroom(kChatroom, error);
  EXPECT_TRUE(waitFor([] { return toasted("ovt60001离开聊天室1300000001"); }));
  teacher->logout();

  // Removed from another chatroom, then from this one, as the server tells.
  auto kick = [](const std::string& room) {
    quillon::pb::MUCBody body;
    body.mutable_muc_id()->set_name(room);
    body.mutable_muc_id()->set_app_key(StartupSettings::kIMAppKeyProduction);
    body.set_operation(quillon::pb::MUCBody_Operation_KICK);
    body.mutable_from()->set_name("ovt60003");
    body.mutable_from()->set_app_key(StartupSettings::kIMAppKeyProduction);
    body.set_is_chatroom(true);
    quillon::pb::Meta meta;
    meta.set_ns(quillon::pb::Meta_NameSpace_MUC);
    *meta.mutable_from() = body.muc_id();
    meta.set_payload(body.SerializeAsString());
    return meta;
  };
  box->imSync().deliver(kParent, std::vector<quillon::pb::Meta>{kick("1300000002"), kick(kChatroom)});
  ASSERT_TRUE(waitFor([&] { return nav->topViewController() != screen; }));
  EXPECT_TRUE(toasted("你已被移出聊天室1300000001"));
  EXPECT_FALSE(toasted("你已被移出聊天室1300000002"));
  ns::UserDefaults::standard()->removeObjectForKey(onceJoinedKey());
}

}  // namespace
