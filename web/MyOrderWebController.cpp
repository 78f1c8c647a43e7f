#include "web/MyOrderWebController.h"

void MyOrderWebController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
