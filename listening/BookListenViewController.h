#pragma once
// The entry screen of textbook listening. For now only the screen itself with
// its title; the textbook header and the unit list come with the listening
// feature.

#include "app/TBaseViewController.h"

class BookListenViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "课本随身听";
  void viewDidLoad() override;
};
