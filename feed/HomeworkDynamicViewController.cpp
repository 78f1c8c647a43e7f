#include "feed/HomeworkDynamicViewController.h"

void HomeworkDynamicViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
