#pragma once
// A group's style (0 to 3) and maximum number of members.

#include <cstdint>

#include "im/storage/QXBaseObject.h"

namespace quillon {

class QXGroupSetting : public QXBaseObject {
 public:
  QXGroupSetting() = default;
  QXGroupSetting(int32_t style, int32_t maxUsers) : style(style), maxUsers(maxUsers) {}

  int32_t style = 0;
  int32_t maxUsers = 0;
};

}  // namespace quillon
