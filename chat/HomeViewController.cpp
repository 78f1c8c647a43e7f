#include "chat/HomeViewController.h"

void HomeViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
