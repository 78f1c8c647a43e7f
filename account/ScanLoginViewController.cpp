/*
 * Runs the camera while the screen is shown, takes the first QR text it reads and, once the user
 * confirms, posts the secret from that link to log in. Appearing builds the session and starts the
 * moving line. A read travels from captureOutput on the metadata queue to the main queue, where
 * the session is torn down before stopReading judges the text, so one session leads to at most one
 * handled code. A refused or cancelled code pops the screen. The detection, animation and dialog
 * callbacks hold the screen weakly, so they do nothing once it is gone.
 */
#include "account/ScanLoginViewController.h"

#include <mutex>

#include "account/SignInHandOver.h"
#include "app/AppConfig.h"
#include "app/Common/TMyPopAskView.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "platform/av/VideoPreviewLayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

namespace {

// Guards gHosts. allowedHosts hands out a copy, so isAcceptedLink walks the list without holding
// the lock.
std::mutex gHostsMu;
std::vector<std::string> gHosts{AppConfig::kPlatformDomain};

bool isSmallScreenMode() {
  return ui::Screen::main().modeIs(640, 960);
}

}  // namespace

void ScanLoginViewController::setAllowedHosts(std::vector<std::string> hosts) {
  std::lock_guard lock(gHostsMu);
  gHosts = std::move(hosts);
}

std::vector<std::string> ScanLoginViewController::allowedHosts() {
  std::lock_guard lock(gHostsMu);
  return gHosts;
}

bool ScanLoginViewController::isAcceptedLink(const std::string& text) {
  if (text.rfind("https://", 0) != 0) return false;
  const std::string host = AppConfig::hostOf(text);
  if (host.empty()) return false;
  for (const auto& allowed : allowedHosts()) {
    // An empty entry is a suffix of every host and would accept one that ends in a dot.
    if (allowed.empty()) continue;
    if (host == allowed) return true;
    // A subdomain must end in a dot plus the allowed host. With "b.c" allowed, "a.b.c" passes, but
    // "xb.c" fails because the character before the suffix is 'x'. The size test comes first and
    // keeps both subtractions from wrapping below zero.
    if (host.size() > allowed.size() &&
        host.compare(host.size() - allowed.size(), allowed.size(), allowed) == 0 &&
        host[host.size() - allowed.size() - 1] == '.')
      return true;
  }
  return false;
}

ScanLoginViewController::~ScanLoginViewController() {
  unobserveAllNotifications();
  if (captureSession) captureSession->stopRunning();
}

void ScanLoginViewController::viewDidLoad() {
  bgViewType = 1;
  TBaseViewController::viewDidLoad();
  leftBarHidden(false);
  if (imageBg) imageBg->removeFromSuperview();
  setTitle("二维码扫描");
  view()->setBackgroundColor(ui::Color::rgb255(3, 202, 255));

  const auto screen = ui::Screen::main().bounds();
  // Scales a layout drawn for a width of 320 points. At width 375, k is about 1.17 and the
  // 210-point square becomes about 246 points.
  const double k = screen.width() / 320;
  viewPreview = std::make_shared<ui::View>(screen);
  view()->addSubview(viewPreview);

  const double side = 210 * k;
  const double top = (isSmallScreenMode() ? 100 : 137) * k;
  // Sets both the path of the moving line and the detector's region, so it has to be known before
  // viewDidAppear starts either of them.
  scanMaskRect = {(viewPreview->frame().width() - side) / 2, top, side, side};

  imageViewBg = std::make_shared<ui::ImageView>(screen);
  imageViewBg->setImage(ui::Image::named(isSmallScreenMode() ? "yuncai4.png" : "yuncai.png"));
  view()->addSubview(imageViewBg);

  // Starts with no height at the top edge of the square; the animation makes it grow. Its width of
  // 202 is centred in the square and does not scale with k.
  imageLine = std::make_shared<ui::ImageView>(
      ui::Rect(scanMaskRect.x() + (scanMaskRect.width() - 202) / 2, scanMaskRect.y(), 202, 0));
  imageLine->setImage(ui::Image::named("qryinying.png"));
  imageLine->layer().cornerRadius = 10;
  view()->addSubview(imageLine);

  labelRemind = std::make_shared<ui::Label>(
      ui::Rect(10, screen.height() - 40, screen.width() - 20, 30));
  labelRemind->setText("请将二维码放入框内");
  labelRemind->setTextAlignment(ui::TextAlignment::Center);
  labelRemind->setFont(ui::Font::boldSystemFontOfSize(18));
  labelRemind->setTextColor(ui::Color::whiteColor());
  view()->addSubview(labelRemind);

  observeNotification(kBecomeActive);
}

void ScanLoginViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController())
    if (auto pop = nav->interactivePopGestureRecognizer()) pop->setEnabled(false);
}

void ScanLoginViewController::viewDidAppear(bool animated) {
  TBaseViewController::viewDidAppear(animated);
  creatCapture();
  UpToDownLineAnimal();
}

// Replaces whatever session there was. Success and failure both pass through teardownSession, so
// the controller never holds two sessions or two preview layers, and after a failure it holds
// none, which lets a later kBecomeActive try again.
void ScanLoginViewController::creatCapture() {
  std::string error;
  auto session = ScanCaptureSession::createWithDefaultCamera(&error);
  if (!session) {
    FrameLinks::console(error);
    teardownSession();
    GlobalUtils::showMessage(kNoCamera);
    return;
  }
  teardownSession();
  captureSession = session;
  if (!metadataQueue) metadataQueue = dispatch::Queue::serial("myQueue");
  // The controller owns the session, which owns the output that calls this delegate, so a strong
  // capture would close a cycle and keep the camera session alive.
  std::weak_ptr<ScanLoginViewController> weak =
      std::static_pointer_cast<ScanLoginViewController>(shared_from_this());
  session->setMetadataObjectsDelegate(
      [weak](const std::vector<MetadataObject>& objects) {
        if (auto self = weak.lock()) self->captureOutput(objects);
      },
      metadataQueue);
  session->setMetadataObjectTypes({kMetadataObjectTypeQRCode});
  const auto screen = ui::Screen::main().bounds();
  // The detector's axes are swapped against the screen's, so y and height fill the x and width
  // places. On a 320 by 568 screen the square is at (55, 137) with side 210, which gives about
  // {0.241, 0.172, 0.370, 0.656}.
  session->setRectOfInterest({scanMaskRect.y() / screen.height(), scanMaskRect.x() / screen.width(),
                              scanMaskRect.height() / screen.height(),
                              scanMaskRect.width() / screen.width()});
  auto preview = std::make_shared<av::VideoPreviewLayer>(session->captureSession());
  preview->videoGravity = av::kLayerVideoGravityResizeAspectFill;
  videoPreviewLayer = preview;
  videoPreviewLayer->name = "videoPreview";
  videoPreviewLayer->frame = viewPreview->bounds();
  viewPreview->layer().addSublayer(videoPreviewLayer);
  // Started last, so the delegate, the wanted type and the region are in place before a code can
  // arrive.
  session->startRunning();
  GlobalUtils::dismiss();
}

// Can be called at any stage, since each part is tested and then reset. Resetting captureSession
// also tells reads still waiting on the main queue that a code has already been taken.
void ScanLoginViewController::teardownSession() {
  if (captureSession) {
    captureSession->stopRunning();
    captureSession.reset();
  }
  if (videoPreviewLayer) {
    if (viewPreview) viewPreview->layer().removeSublayer(videoPreviewLayer.get());
    videoPreviewLayer.reset();
  }
}

void ScanLoginViewController::UpToDownLineAnimal() {
  // Ends the endless loop: once viewWillDisappear has taken the line out of its superview, no
  // further round starts.
  if (!imageLine || !imageLine->superview()) return;
  auto line = imageLine;
  const ui::Rect f = line->frame();
  const double bottom = scanMaskRect.maxY();
  std::weak_ptr<ScanLoginViewController> weak =
      std::static_pointer_cast<ScanLoginViewController>(shared_from_this());
  // Over two seconds the line grows from height 0 to 85 while its top moves down to 101 points
  // above the square's bottom, so its lower edge stops 16 points short. The completion then resets
  // it and starts the next round.
  ui::View::animateWithDuration(
      2.0, [line, f, bottom] { line->setFrame({f.x(), bottom - 85 - 16, f.width(), 85}); },
      [weak](bool) {
        if (auto self = weak.lock()) self->DownToUpLineAnimal();
      });
}

void ScanLoginViewController::DownToUpLineAnimal() {
  if (!imageLine) return;
  const ui::Rect f = imageLine->frame();
  imageLine->setFrame({f.x(), scanMaskRect.y(), f.width(), 0});
  if (imageLine->superview()) UpToDownLineAnimal();
}

void ScanLoginViewController::captureOutput(const std::vector<MetadataObject>& objects) {
  // Only the first object counts; a QR code behind an object of another type is ignored.
  if (objects.empty() || objects.front().type != kMetadataObjectTypeQRCode) return;
  std::weak_ptr<ScanLoginViewController> weak =
      std::static_pointer_cast<ScanLoginViewController>(shared_from_this());
  // Copied because the block runs later, when the caller's vector may be gone.
  auto text = objects.front().stringValue;
  // The session is stopped and dropped on the main queue, never here.
  dispatch::Queue::main().async([weak, text] {
    auto self = weak.lock();
    // A second read that arrived before the first was handled finds no session.
    if (!self || !self->captureSession) return;
    self->teardownSession();
    self->stopReading(text);
  });
}

void ScanLoginViewController::refuse() {
  GlobalUtils::showMessage(kInvalidCode);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void ScanLoginViewController::stopReading(const std::optional<std::string>& text) {
  // The test for a missing value must stay first, since what follows dereferences text.
  if (!text || text->empty() || *text == "(null)" || *text == "<null>") return refuse();
  // Only https links to the platform's own hosts may carry a login secret.
  if (!isAcceptedLink(*text)) return refuse();
  const std::string secret = GlobalUtils::jiexi("secret", *text);
  if (secret.empty()) return refuse();

  std::weak_ptr<ScanLoginViewController> weak =
      std::static_pointer_cast<ScanLoginViewController>(shared_from_this());
  auto ask = std::make_shared<TMyPopAskView>();
  ask->titleLable()->setText(kConfirmTitle);
  ask->detailLabel()->setText(kConfirmDetail);
  ask->confirmBlock = [weak, secret] {
    if (auto self = weak.lock()) self->sendLogin(secret);
  };
  ask->cancleBlock = [weak] {
    if (auto self = weak.lock())
      if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
  };
  ask->show();
}

void ScanLoginViewController::sendLogin(const std::string& secret) {
  // Neither reply handler uses the controller, so a login already sent still completes after this
  // screen has gone.
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kLoginPath), ns::Value::dict({{"secret", secret}}),
      [](const ns::Value& reply) {
        const ns::Value result = reply["result"];
        if (GlobalUtils::isLegalString(result) && result.description() == "success") {
          TVorClick::event("login", "login_scan_success");
          GlobalUtils::dismiss();
          // The session is stored before the tab screen appears, so what opens there can already
          // find it.
          SignInHandOver::storeSession(reply);
          SignInHandOver::recordNewAccount(reply);
          SignInHandOver::showTabController();
        } else {
          TVorClick::event("login", "login_scan_failed");
        }
      },
      [](const std::string& message) {
        GlobalUtils::showMessage(message);
        TVorClick::event("login", "login_scan_failed", ns::Value::dict({{"errMsg", message}}));
      });
}

void ScanLoginViewController::viewWillDisappear(bool animated) {
  TBaseViewController::viewWillDisappear(animated);
  // Stops the line animation at its next completion; the camera itself runs on until
  // viewDidDisappear.
  if (imageLine) imageLine->removeFromSuperview();
}

void ScanLoginViewController::viewDidDisappear(bool animated) {
  TBaseViewController::viewDidDisappear(animated);
  teardownSession();
}

void ScanLoginViewController::handleNotification(const ns::Notification& n) {
  if (!ov::is(n, kBecomeActive)) return;
  // A missing session is built anew, a stopped one is restarted with the settings it has, and a
  // running one is left alone.
  if (!captureSession) {
    creatCapture();
  } else if (!captureSession->isRunning()) {
    captureSession->startRunning();
    GlobalUtils::dismiss();
  }
}
