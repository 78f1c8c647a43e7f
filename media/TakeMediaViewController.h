#pragma once
// The homework-share page screen: a web page screen over the whole view (its
// bars hidden while the page shows, both shown after a failed load so the
// parent can leave) whose page prepares a share for one class group. The
// page asks, through its script bridge, for the photo panel, the voice panel
// and the photo browser; confirmed photos and recordings are uploaded to the
// app API in one multipart POST each and their stored addresses handed back
// to the page (qel.task.uploadPhotoCallback / uploadVoiceCallback). The
// page's share goes into the group chat that opened the screen as an image
// message with the share card's extension: the first photo of the latest
// photo upload, or the default share picture.
//
// Only requests of this screen's own page are acted on; the page audio
// events, payments and their answers, which the base observes, do nothing
// here. A sign-out elsewhere ("loginFromOtherDevice", "removedFromServer")
// takes the stack back to its root. Leaving the screen by any road closes
// its photo and voice panels (they sit on the navigation view and would
// outlive it) and so stops any recording.
//
// Page requests arrive on the page's script thread: the share reads the
// request there, everything else runs on the main queue.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "web/BaseWebViewController.h"

namespace ui {
class Image;
}
class ChatViewController;
class MediaRecordView;
class MediaTakePicView;

class TakeMediaViewController : public BaseWebViewController {
 public:
  static constexpr const char* kPhotoUploadingText = "图片正在上传,请稍候...";
  static constexpr const char* kVoiceUploadingText = "录音正在上传,请稍候...";
  static constexpr const char* kNoRecordingText = "请先录音";
  static constexpr const char* kShareSentText = "发布成功";
  // No chat screen took the share.
  static constexpr const char* kShareFailedText = "发布失败";
  static constexpr const char* kDefaultShareImage = "pln_share_image_default";
  static constexpr const char* kDefaultShareImageType = "jpg";
  // Analytics.
  static constexpr const char* kChatModule = "communi";
  static constexpr const char* kShareClickLabel = "class_chat_share_click";
  static constexpr const char* kShareSendLabel = "class_chat_share_send";
  static constexpr const char* kPhotoModule = "camera_component";
  static constexpr const char* kVoiceModule = "recording_component";
  static constexpr const char* kCallbackErrorModule = "TStudyHWController";
  static constexpr const char* kCallbackErrorLabel = "crashbug";
  static constexpr const char* kPhotoCallback = "uploadPhotoCallback";
  static constexpr const char* kVoiceCallback = "uploadVoiceCallback";

  TakeMediaViewController();
  ~TakeMediaViewController() override;

  // Set by the creator before the push.
  std::string uploadMediaUrlStr;
  std::string webLinkUrlStr;
  std::shared_ptr<ChatViewController> chatViewController;

  // The capture panels' resource bundle ("TakeMedia.bundle" once loaded).
  std::string bundleName;
  // The panels now on screen.
  std::weak_ptr<MediaTakePicView> myTakePicView;
  std::weak_ptr<MediaRecordView> myRecordView;
  // The upload address in use (copied from uploadMediaUrlStr at load).
  std::string KUploadMedia;

  // JPEG of the first photo of the latest photo upload (empty at load). One
  // shared reference, replaced atomically: written on the main queue, read
  // and replaced by the share on the page's script thread.
  std::shared_ptr<const ns::Data> firstImageData() const;
  void setFirstImageData(ns::Data data);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void webViewDidFinishLoad(ui::WebView& view) override;
  void webViewDidFailLoadWithError(ui::WebView& view, const ns::Error& error) override;

  // Loads webLinkUrlStr, takes the upload address and the bundle name.
  void customSetting();
  // Observes the page's four requests and the two sign-out notifications.
  void registerNotification();
  // Takes the place of the base's handler (any thread).
  void handleNotification(const ns::Notification& notification) override;

  // --- the page's requests, with the page's JSON text (main thread) ---
  // {"show", "photoNum", "photoId"}: opens a new photo panel taking
  // "photoNum" photos, or ("show" false) closes the open one.
  void showTakePhoto(const std::string& json) override;
  // {"show", "recordMinSize", "recordMaxSize" (ms), "recordId"}: opens a new
  // voice panel; "show" false does nothing.
  void showVoicePanel(const std::string& json) override;
  // {"index", "pictures"}: the photo browser from the navigation controller.
  void showPhotoBrowser(const std::string& json) override;
  // {"title", "content", "shareUrl", "shareId"}: sends the share into the
  // chat screen and leaves (any thread; the sending happens on the main
  // queue).
  void shareHomework(const std::string& json) override;

  void hideWebViewKeyBoard();
  // Runs the script in the page later on the main queue (nothing once the
  // screen or its web view is gone); an exception it raises is recorded as
  // "TStudyHWController"/"crashbug" with the callback's name.
  void goToMainThreadExcuteJsFuntion(const std::string& script, const std::string& functionName);

  // The call of a page callback with the object as escaped pretty JSON:
  // qel.task.<name>('<json>').
  static std::string callbackScript(const std::string& name, const ns::Value& object);

 private:
  std::shared_ptr<TakeMediaViewController> self();
  void uploadPhotos(const std::vector<std::shared_ptr<ui::Image>>& images,
                    const std::string& photoId,
                    const std::weak_ptr<MediaTakePicView>& panel);
  void uploadVoice(const std::vector<std::string>& paths,
                   const ns::Value& request,
                   const std::weak_ptr<MediaRecordView>& panel);
  // Records a failed upload (real time) and shows its message.
  void uploadFailed(const char* module, int64_t code, const std::string& message);
  void dismissUploadHuds();
  // Closes both panels (stopping any recording) and forgets them.
  void dismissPanels();
  void signedOutElsewhere();

  std::atomic<std::shared_ptr<const ns::Data>> firstImageData_;
};
