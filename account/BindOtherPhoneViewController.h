#pragma once
// Phone binding for an account without a number: the parent types the phone
// to bind; requests and hand-over are those of BindPhoneViewController.

#include "account/BindPhoneViewController.h"

class BindOtherPhoneViewController : public BindPhoneViewController {
 public:
  void steupUI() override;
};
