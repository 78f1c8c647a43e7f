#include "feed/NewsViewController.h"

void NewsViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
