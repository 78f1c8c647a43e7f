#include "web/UserCenterViewController.h"

void UserCenterViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
