/*
 * Hosts a web page that asks the app for photos, voice recordings, a picture viewer and a share to
 * the chat. Requests arrive as notifications carrying JSON text in "strParams"; panel and viewer
 * requests move to the main queue, while a share takes its photo at once and only sends there. A
 * confirmed panel leads to an upload, whose reply is turned into a script call and run in the
 * page. The first photo of the latest photo upload stays in firstImageData_ for the share. Panels
 * are held weakly and closed when the screen leaves the stack.
 */
#include "media/TakeMediaViewController.h"

#include <algorithm>
#include <optional>

#include "app/AppDelegate.h"
#include "app/GlobalUtils.h"
#include "app/MediaHttpClient.h"
#include "app/TVorClick.h"
#include "chat/ChatViewController.h"
#include "chat/CustomMessageExt.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/Additions/ObjectAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVHttpClient.h"
#include "media/MediaGlobalUtils.h"
#include "media/MediaRecordView.h"
#include "media/MediaTakePicView.h"
#include "media/OVPhotoBrowser.h"
#include "media/TakeMediaSetting.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/NavigationController.h"
#include "web/PLNWebView.h"
#include "web/WBExternal.h"

namespace {

// The page's JSON argument as an object; nil when it is not one.
ns::Value jsonObject(const std::string& text) {
  // Text that does not parse and JSON that is no object both end as nil, so the handlers read
  // "show" as false and open no panel.
  auto parsed = ns::JSON::parse(text);
  return parsed.ok() && parsed.value().isDictionary() ? parsed.value() : ns::Value();
}

// A field of the page's object ("" when missing or null).
ns::Value field(const ns::Value& object, std::string_view key) {
  return ov::dict::objectForNULLKey(object, key);
}

// Milliseconds given by the page (read from their text) as seconds.
double secondsOf(const ns::Value& milliseconds) {
  // Going through the text lets the page send a number or a string: 3000 and "3000" both give 3.
  return ns::Value(milliseconds.description()).doubleValue() / 1000;
}

// The stored addresses of one kind in an upload reply ("files"."IMAGE" or
// "files"."AUDIO"); none when the list is missing.
std::vector<ns::Value> storedUrls(const ns::Value& reply, const char* kind) {
  std::vector<ns::Value> urls;
  const ns::Value list = reply["files"][kind];
  if (list.isArray())
    for (size_t i = 0; i < list.count(); ++i)
      urls.push_back(list.at(i));
  return urls;
}

// The upload's "file_info": one {"size", "type"} per part, as compact JSON.
ns::Value fileInfo(const std::vector<OVFileConfig>& parts, const char* type) {
  // The list travels as text inside the object, not as a nested array: one photo of 2048 bytes
  // gives "file_info" a string holding one entry with size 2048 and type "IMAGE". The order
  // follows the parts.
  ns::Value list = ns::Value::array();
  for (const auto& part : parts)
    list.push(
        ns::Value::dict({{"size", static_cast<int64_t>(part.fileData.size())}, {"type", type}}));
  auto text = ns::JSON::write(list);
  return ns::Value::dict({{"file_info", text.ok() ? text.value() : std::string("[]")}});
}

// Lets the last reference to a screen go on the main thread.
void releaseOnMain(std::shared_ptr<ui::ViewController> screen) {
  // The queued block does nothing but own the reference, which goes when the main queue destroys
  // the block. On the main thread the parameter simply ends with this call.
  if (screen && !dispatch::RunLoop::main().isMainThread())
    dispatch::Queue::main().async([screen = std::move(screen)] {});
}

}  // namespace

TakeMediaViewController::TakeMediaViewController() {
  // An empty buffer rather than null, so firstImageData() has something to return even before the
  // view loads.
  firstImageData_.store(std::make_shared<const ns::Data>());
}

TakeMediaViewController::~TakeMediaViewController() {
  // Observers go first, so no request comes in while the panels are being closed.
  unobserveAllNotifications();
  dismissPanels();
}

// Null instead of an exception when the screen has no shared owner, as during its destruction;
// shared_from_this() would throw there.
std::shared_ptr<TakeMediaViewController> TakeMediaViewController::self() {
  return std::static_pointer_cast<TakeMediaViewController>(weak_from_this().lock());
}

std::shared_ptr<const ns::Data> TakeMediaViewController::firstImageData() const {
  return firstImageData_.load();
}

void TakeMediaViewController::setFirstImageData(ns::Data data) {
  // Swaps in a new buffer and never edits the old one, so a share still holding the earlier
  // pointer keeps its bytes unchanged.
  firstImageData_.store(std::make_shared<const ns::Data>(std::move(data)));
}

// ---------------------------------------------------------------- view

void TakeMediaViewController::viewDidLoad() {
  BaseWebViewController::viewDidLoad();
  const ui::Rect bounds = view()->frame();
  webView->setFrame(ui::Rect(0, 0, bounds.width(), bounds.height()));
  // Has to follow the base class's load and come before any request, since the uploads and panels
  // use the values it sets.
  customSetting();
  hiddenNavigetion();
  registerNotification();
  // Starts without a photo, so a share made before any is confirmed falls back to the default
  // picture.
  setFirstImageData({});
}

// Copies webLinkUrlStr and uploadMediaUrlStr, which the caller therefore has to set before the
// view loads; bundleName goes to both panels when they open.
void TakeMediaViewController::customSetting() {
  setOpenUrlStr(webLinkUrlStr);
  KUploadMedia = uploadMediaUrlStr;
  bundleName = kTakeMediaBundleName;
}

// Each name observed here needs its branch in handleNotification. The first four are requests from
// a page and are checked against its owner; the last two concern the account and are not.
void TakeMediaViewController::registerNotification() {
  observeNotification(kPhotoBrowserNotification);
  observeNotification(kShowVoicePanelNotification);
  observeNotification(kTakePhotoNotification);
  observeNotification(kShareHomeworkNotification);
  observeNotification(kLoginFromOtherDeviceNotification);
  observeNotification(kRemovedFromServerNotification);
}

void TakeMediaViewController::viewWillAppear(bool animated) {
  BaseWebViewController::viewWillAppear(animated);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(true, animated);
}

void TakeMediaViewController::viewDidDisappear(bool animated) {
  BaseWebViewController::viewDidDisappear(animated);
  // Gone from the stack (back, the share, a pop to the root): the panels go
  // too. A screen merely covered (the album, the camera) keeps them.
  auto nav = navigationController();
  // With no navigation controller the list is empty, which counts as off the stack and closes the
  // panels.
  const auto stack =
      nav ? nav->viewControllers() : std::vector<std::shared_ptr<ui::ViewController>>{};
  const bool onStack = std::any_of(stack.begin(), stack.end(),
                                   [this](const auto& screen) { return screen.get() == this; });
  if (!onStack)
    dismissPanels();
}

// Also undoes the layout of an earlier failed load: the bars are hidden again and the page gets
// the full height back.
void TakeMediaViewController::webViewDidFinishLoad(ui::WebView& view) {
  BaseWebViewController::webViewDidFinishLoad(view);
  hiddenNavigetion();
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(true);
  const ui::Rect bounds = this->view()->frame();
  webView->setFrame(ui::Rect(0, 0, bounds.width(), bounds.height()));
}

void TakeMediaViewController::webViewDidFailLoadWithError(ui::WebView& view,
                                                          const ns::Error& error) {
  GlobalUtils::dismiss();
  const ui::Rect bounds = this->view()->frame();
  // The page starts below the navigation bar and loses the same height, so its bottom edge stays
  // where it was.
  webView->setFrame(ui::Rect(0, kNavViewHeight, bounds.width(), bounds.height() - kNavViewHeight));
  BaseWebViewController::webViewDidFailLoadWithError(view, error);
  // The bars come back so the parent can leave.
  showNavigetion();
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(false);
}

// ---------------------------------------------------------------- requests

void TakeMediaViewController::handleNotification(const ns::Notification& notification) {
  // The kinds are tested in turn and at most one flag is set. The block below captures only two of
  // them, as a request that is neither viewer nor voice must be the photo panel.
  const bool photoBrowser = ov::isKindOf(notification, kPhotoBrowserNotification);
  const bool voicePanel = !photoBrowser && ov::isKindOf(notification, kShowVoicePanelNotification);
  const bool takePhoto =
      !photoBrowser && !voicePanel && ov::isKindOf(notification, kTakePhotoNotification);
  if (photoBrowser || voicePanel || takePhoto) {
    // Held weakly, so a waiting request does not keep a closed screen alive; it is dropped if the
    // screen has gone by then.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dispatch::Queue::main().async([weak, notification, photoBrowser, voicePanel] {
      auto self = std::static_pointer_cast<TakeMediaViewController>(weak.lock());
      // Only this screen's own page may ask.
      if (!self || WBExternal::pageOwner(notification) != self)
        return;
      const std::string json = notification.object["strParams"].stringValue();
      if (photoBrowser)
        self->showPhotoBrowser(json);
      else if (voicePanel)
        self->showVoicePanel(json);
      else
        self->showTakePhoto(json);
    });
    return;
  }
  if (ov::isKindOf(notification, kShareHomeworkNotification)) {
    // Handled on the calling thread, so the share takes the photo stored at the time of the
    // request. The reference held here also keeps the screen alive during the call, and may turn
    // out to be the last one, hence the hand-over to the main thread.
    auto owner = WBExternal::pageOwner(notification);
    if (owner.get() == this)
      shareHomework(notification.object["strParams"].stringValue());
    releaseOnMain(std::move(owner));
    return;
  }
  if (ov::isKindOf(notification, kLoginFromOtherDeviceNotification) ||
      ov::isKindOf(notification, kRemovedFromServerNotification)) {
    // No page owner is checked: losing the session closes the screen whichever page it shows.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dispatch::Queue::main().async([weak] {
      if (auto self = std::static_pointer_cast<TakeMediaViewController>(weak.lock()))
        self->signedOutElsewhere();
    });
  }
  // Anything else (the page audio events, payments) is not for this screen.
}

void TakeMediaViewController::signedOutElsewhere() {
  // The panels are closed here and not left to viewDidDisappear, so they go even when there is no
  // navigation controller to pop.
  dismissPanels();
  if (auto nav = navigationController())
    nav->popToRootViewControllerAnimated(true);
}

void TakeMediaViewController::hideWebViewKeyBoard() {
  // Taking the focus from the page's active element lowers its keyboard before a panel comes up.
  if (webView)
    webView->stringByEvaluatingJavaScriptFromString("document.activeElement.blur()");
}

void TakeMediaViewController::showTakePhoto(const std::string& json) {
  const ns::Value request = jsonObject(json);
  // A request with "show" false closes the open panel. One with "show" true always builds a new
  // panel, after removing an earlier one that is still on screen.
  if (!field(request, "show").boolValue()) {
    if (auto open = myTakePicView.lock())
      open->dismiss();
    return;
  }
  hideWebViewKeyBoard();
  if (auto earlier = myTakePicView.lock(); earlier && earlier->superview())
    earlier->removeFromSuperview();

  auto panel = MediaTakePicView::shareTakeView();
  panel->showController = shared_from_this();
  panel->setBundleName(bundleName);
  // Only a weak reference stays here, so the panel lives as long as the others holding it want,
  // and a closed one reads as null.
  myTakePicView = panel;
  // Set before show(), together with the bundle name, so the panel has its limit when it appears.
  panel->maxCount = field(request, "photoNum").longLongValue();
  panel->show();

  panel->tackCancel = [] {};
  // The panel owns takeSure, so a strong capture of the panel would keep it alive for good. The
  // screen is captured strongly and lives as long as the callback does.
  std::weak_ptr<MediaTakePicView> weakPanel = panel;
  panel->takeSure = [self = self(), photoId = field(request, "photoId").description(),
                     weakPanel](const std::vector<std::shared_ptr<ui::Image>>& images) {
    self->uploadPhotos(images, photoId, weakPanel);
  };
}

void TakeMediaViewController::uploadPhotos(const std::vector<std::shared_ptr<ui::Image>>& images,
                                           const std::string& photoId,
                                           const std::weak_ptr<MediaTakePicView>& panel) {
  GlobalUtils::showMessageToView(kPhotoUploadingText, nullptr);
  std::vector<OVFileConfig> parts;
  for (const auto& image : images) {
    auto jpeg = image ? image->jpegData(1.0) : std::nullopt;
    // A photo that cannot be encoded is left out, so the parts may be fewer than the images, and
    // the share photo is the first that did encode.
    if (!jpeg)
      continue;
    // The share sends this photo, whether or not the upload succeeds.
    if (parts.empty())
      setFirstImageData(*jpeg);
    // The bytes are moved away here, so the copy for the share has to be taken before this line.
    parts.push_back({std::move(*jpeg), "files", "img.jpg", "image/jpeg"});
  }
  // The reply handlers own the screen, so it outlives the request even if the user leaves during
  // the upload.
  auto self = this->self();
  MediaHttpClient::httpUpload(
      KUploadMedia, fileInfo(parts, "IMAGE"), ns::Value(), parts,
      [self, photoId, panel](const ns::Value& reply) {
        self->dismissUploadHuds();
        // Closed only on success. The panel may have gone during the upload, and the page still
        // gets its answer then.
        if (auto open = panel.lock())
          open->dismiss();
        // One entry per stored address, with the same address as thumbnail and full picture. A
        // reply without an "IMAGE" list still calls the page, with an empty array.
        ns::Value pictures = ns::Value::array();
        for (const auto& url : storedUrls(reply, "IMAGE"))
          pictures.push(ns::Value::dict({{"id", ""},
                                         {"thumb_url", url},
                                         {"url", url},
                                         {"success", true},
                                         {"errCode", 0},
                                         {"errMsg", ""}}));
        // The photoId of the request is echoed, so the page can match the answer to what it asked
        // for.
        const ns::Value callback = ns::Value::dict({{"photoId", photoId}, {"pictures", pictures}});
        self->goToMainThreadExcuteJsFuntion(callbackScript(kPhotoCallback, callback),
                                            kPhotoCallback);
      },
      [self](int64_t code, const ns::Error&, const std::string& message) {
        self->uploadFailed(kPhotoModule, code, message);
      },
      [](int64_t, int64_t, int64_t) {});
}

void TakeMediaViewController::showVoicePanel(const std::string& json) {
  const ns::Value request = jsonObject(json);
  // Unlike the photo panel, a request with "show" false is ignored here and leaves an open voice
  // panel as it is.
  if (!field(request, "show").boolValue())
    return;
  hideWebViewKeyBoard();
  if (auto earlier = myRecordView.lock(); earlier && earlier->superview()) {
    // Its recording, if one runs, stops with it.
    earlier->dismiss();
    earlier->removeFromSuperview();
  }

  auto panel = MediaRecordView::shareRecordView();
  panel->setShowController(shared_from_this());
  panel->setBundleName(bundleName);
  // The page gives both limits in milliseconds and the panel takes seconds: a "recordMinSize" of
  // 3000 becomes 3.
  panel->setMinTime(secondsOf(field(request, "recordMinSize")));
  panel->setMaxtime(secondsOf(field(request, "recordMaxSize")));
  panel->show();
  myRecordView = panel;

  panel->tackCancel = [] {};
  panel->tackError = [](int64_t, const std::optional<ns::Error>&) {};
  std::weak_ptr<MediaRecordView> weakPanel = panel;
  // The whole request is kept, because uploadVoice reads "recordId" from it only when the user
  // confirms.
  panel->takeSure = [self = self(), request, weakPanel](const std::vector<std::string>& paths) {
    self->uploadVoice(paths, request, weakPanel);
  };
}

void TakeMediaViewController::uploadVoice(const std::vector<std::string>& paths,
                                          const ns::Value& request,
                                          const std::weak_ptr<MediaRecordView>& panel) {
  GlobalUtils::showMessageToView(kVoiceUploadingText, nullptr);
  // Only the first path is uploaded. An empty list gives an empty path, which skips the read and
  // ends in the same error as a file that cannot be read.
  const std::string path = paths.empty() ? std::string() : paths.front();
  auto bytes = path.empty() ? std::nullopt : ns::FileManager::read(path);
  if (!bytes) {
    // The upload card does not stay behind the error.
    dismissUploadHuds();
    GlobalUtils::showErrorWithStatus(kNoRecordingText);
    return;
  }
  std::vector<OVFileConfig> parts;
  parts.push_back({std::move(*bytes), "files", "record.mp3", "audio/mp3"});
  // The page always names its recording; a request without one echoes "".
  const ns::Value recordIdValue = request["recordId"];
  const std::string recordId = recordIdValue.isNilOrNull() ? "" : recordIdValue.description();
  auto self = this->self();
  MediaHttpClient::httpUpload(
      KUploadMedia, fileInfo(parts, "AUDIO"), ns::Value(), parts,
      [self, recordId, panel](const ns::Value& reply) {
        // The shared audio session is put into the playback category and activated before the page
        // is told about the recording.
        av::AudioSession::shared().setCategory(av::kAudioSessionCategoryPlayback);
        av::AudioSession::shared().setActive(true);
        self->dismissUploadHuds();
        auto open = panel.lock();
        // Has to be read before dismiss(), and is turned into milliseconds for the page: 12.5
        // seconds become 12500. If the panel has already gone, the page gets 0.
        const double duration = open ? open->duration() * 1000 : 0;
        if (open)
          open->dismiss();
        // Each stored address gets the same duration, as one recording was sent.
        ns::Value records = ns::Value::array();
        for (const auto& url : storedUrls(reply, "AUDIO"))
          records.push(ns::Value::dict({{"id", ""},
                                        {"url", url},
                                        {"duration", duration},
                                        {"success", true},
                                        {"errCode", 0},
                                        {"errMsg", ""}}));
        const ns::Value callback = ns::Value::dict({{"recordId", recordId}, {"records", records}});
        self->goToMainThreadExcuteJsFuntion(callbackScript(kVoiceCallback, callback),
                                            kVoiceCallback);
      },
      [self](int64_t code, const ns::Error&, const std::string& message) {
        self->uploadFailed(kVoiceModule, code, message);
      },
      [](int64_t, int64_t, int64_t) {});
}

void TakeMediaViewController::uploadFailed(const char* module,
                                           int64_t code,
                                           const std::string& message) {
  // Picks the event to count: 30002, for example, gives "network_anomaly". A code outside 30000 to
  // 30003 leaves this null, so only the message is shown. The page gets no callback for a failed
  // upload.
  const char* operation = code == 30000                    ? "network_not_connected"
                          : code == 30001 || code == 30002 ? "network_anomaly"
                          : code == 30003                  ? "server_returns_exception"
                                                           : nullptr;
  if (operation)
    TVorClick::event(module, operation, true);
  dismissUploadHuds();
  // The panel stays open with what it holds: the parent may confirm again.
  GlobalUtils::showMessage(message);
}

void TakeMediaViewController::dismissUploadHuds() {
  // Two indicators may be up, the global one and one attached to this view, and each needs its own
  // call.
  GlobalUtils::dismiss();
  MediaGlobalUtils::dismissMBHudFromView(view());
}

void TakeMediaViewController::showPhotoBrowser(const std::string& json) {
  auto nav = navigationController();
  auto browser = OVPhotoBrowser::forPageRequest(json);
  // Presented from the navigation controller, not from this screen; without one, or with a request
  // that names no pictures, nothing opens.
  if (nav && browser)
    OVPhotoBrowser::present(*nav, browser);
}

void TakeMediaViewController::shareHomework(const std::string& json) {
  // Counted before any check, so this is the number of taps on share; kShareSendLabel below counts
  // those that went out.
  TVorClick::event(kChatModule, kShareClickLabel);
  const ns::Value request = jsonObject(json);
  // One snapshot serves both the extension and the send, so the two agree even if another photo is
  // stored in between.
  std::shared_ptr<const ns::Data> image = firstImageData();
  const bool photoCaptured = image && !image->empty();
  const ns::Value ext = CustomMessageExt::shareExt(request, photoCaptured);
  if (!photoCaptured) {
    // Stays empty when the default picture is missing or cannot be encoded; the block on the main
    // queue then reports a failed share.
    ns::Data fallback;
    if (auto path = ns::Bundle::main().pathForResource(kDefaultShareImage, kDefaultShareImageType))
      if (auto picture = ui::Image::withContentsOfFile(*path))
        fallback = picture->jpegData(1.0).value_or(ns::Data());
    auto defaultImage = std::make_shared<const ns::Data>(std::move(fallback));
    // A photo stored meanwhile stays; the share still carries the picture
    // its extension was made for.
    firstImageData_.compare_exchange_strong(image, defaultImage);
    image = defaultImage;
  }
  // The send happens on the main queue, which also lets the last reference
  // to the screen go there.
  dispatch::Queue::main().async([self = self(), image, ext] {
    if (!self)
      return;
    auto chat = self->chatViewController;
    // Without a chat screen taking the message nothing was shared.
    if (!chat || image->empty() || !chat->sendImageMessageWithData(*image, ext)) {
      GlobalUtils::showMessage(kShareFailedText);
      return;
    }
    GlobalUtils::showMessage(kShareSentText);
    TVorClick::event(kChatModule, kShareSendLabel);
    // The panels are closed while the screen is still on the stack, and only then is the screen
    // popped.
    self->dismissPanels();
    self->popScreen();
  });
}

// ---------------------------------------------------------------- callbacks

std::string TakeMediaViewController::callbackScript(const std::string& name,
                                                    const ns::Value& object) {
  // An object that cannot be written as JSON becomes an empty text, so the page's function is
  // still called.
  const std::string json = ov::obj::JSONRepresentation(object).value_or("");
  // The JSON becomes a single string argument: for the name "done" the script reads
  // qel.task.done('...'), with the text passed through urlJsonStr between the quotes.
  return "qel.task." + name + "('" + ov::str::urlJsonStr(json) + "')";
}

void TakeMediaViewController::goToMainThreadExcuteJsFuntion(const std::string& script,
                                                            const std::string& functionName) {
  // Weak here although the upload handlers hold the screen strongly: once they are finished, a
  // waiting script does not keep the screen alive and is dropped if it has gone.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  dispatch::Queue::main().async([weak, script, functionName] {
    auto self = std::static_pointer_cast<TakeMediaViewController>(weak.lock());
    if (!self || !self->webView)
      return;
    self->webView->evaluateJavaScript(
        script, [functionName](const std::string&, const std::optional<ns::Error>& error) {
          // Only an exception thrown by the page's own script is reported, along with the name of
          // the function called; success and other kinds of error end here.
          if (!error || error->domain != ui::kWKErrorDomain ||
              error->code != ui::kWKErrorJavaScriptExceptionOccurred)
            return;
          TVorClick::event(
              kCallbackErrorModule, kCallbackErrorLabel,
              ns::Value::dict({{"etc", ns::Value::dict({{"method", functionName},
                                                        {"error", error->userInfo}})}}));
        });
  });
}

// ---------------------------------------------------------------- leaving

void TakeMediaViewController::dismissPanels() {
  if (auto photos = myTakePicView.lock())
    photos->dismiss();
  // Dismissing the voice panel also stops a recording in progress.
  if (auto voice = myRecordView.lock())
    voice->dismiss();
  // Forgetting both panels lets this be called repeatedly, as happens when a share closes them and
  // the disappearing screen and the destructor do so again.
  myTakePicView.reset();
  myRecordView.reset();
}
