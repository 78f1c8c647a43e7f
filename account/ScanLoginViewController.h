#pragma once
// Signs a parent in by scanning a QR code the platform shows elsewhere. The
// code must be an https link to one of the platform's hosts carrying a
// one-time value in its "secret" query parameter; after the parent confirms,
// that value is traded for a session. Every change of the capture session
// (set-up, start, teardown) happens on the main queue; the camera's
// metadata callback on "myQueue" only picks the text and hands it over.

#include <memory>
#include <string>
#include <vector>

#include "account/ScanCaptureSession.h"
#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"

namespace ui {
class ImageView;
class Label;
class Layer;
}  // namespace ui
namespace dispatch {
class Queue;
}

class ScanLoginViewController : public TBaseViewController, public ov::NotificationObserver {
 public:
  static constexpr const char* kLoginPath = "parent/twoDimensionCodeLogin.vpage";
  static constexpr const char* kInvalidCode = "无效的二维码，请扫描正确的二维码来登录。";
  static constexpr const char* kNoCamera = "请到系统设置页面打开相机访问权限!";
  static constexpr const char* kConfirmTitle = "确认登录";
  static constexpr const char* kConfirmDetail = "是否使用当前账号信息登录？";
  static constexpr const char* kBecomeActive = "AppBecomeActive";

  // The hosts a scanned link may point to (each also matches its subdomains).
  // Default: the platform's production domain.
  static void setAllowedHosts(std::vector<std::string> hosts);
  static std::vector<std::string> allowedHosts();
  // Whether `text` is an https link to an allowed host.
  static bool isAcceptedLink(const std::string& text);

  std::shared_ptr<ScanCaptureSession> captureSession;
  std::shared_ptr<dispatch::Queue> metadataQueue;
  std::shared_ptr<ui::Layer> videoPreviewLayer;
  std::shared_ptr<ui::View> viewPreview;
  ui::Rect scanMaskRect;
  std::shared_ptr<ui::ImageView> imageViewBg;
  std::shared_ptr<ui::ImageView> imageLine;
  std::shared_ptr<ui::Label> labelRemind;

  ~ScanLoginViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void creatCapture();
  void UpToDownLineAnimal();
  void DownToUpLineAnimal();
  // On the metadata queue.
  void captureOutput(const std::vector<MetadataObject>& objects);
  // On the main queue: the scanned text (none when the code held none).
  void stopReading(const std::optional<std::string>& text);
  void handleNotification(const ns::Notification& notification) override;

 private:
  void teardownSession();
  void refuse();
  void sendLogin(const std::string& secret);
};
