#pragma once
// The registration module's centred label: type 0 for titles (25 pt,
// 333333), type 1 for explanations (14 pt, 999999); other types keep the
// label's own font and colour.

#include <cstdint>

#include "platform/uikit/Label.h"

class OVRegisterLabel : public ui::Label {
 public:
  OVRegisterLabel() : OVRegisterLabel(0) {}
  explicit OVRegisterLabel(int64_t type);
  int64_t type = 0;

 private:
  void initialize();
};
