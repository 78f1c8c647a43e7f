#include "chat/OfficialAccountViewController.h"

void OfficialAccountViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
