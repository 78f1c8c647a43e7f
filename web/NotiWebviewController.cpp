#include "web/NotiWebviewController.h"

void NotiWebviewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
