#include "web/NotiWebviewController.h"

void NotiWebviewController::viewDidLoad() {
  BaseWebViewController::viewDidLoad();
  setOpenUrlStr(linkUrl);
}
