#include "listening/BookListenViewController.h"

void BookListenViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
}
