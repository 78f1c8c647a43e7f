#pragma once
// The first step of the pupil registration: the pupil enters the number the
// teacher gave out. Built by the registration handle on demand.

#include "platform/uikit/ViewController.h"

class OVRegisterFindTeacherController : public ui::ViewController {
 public:
  void viewDidLoad() override;
};
