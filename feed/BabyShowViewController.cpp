#include "feed/BabyShowViewController.h"

void BabyShowViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
