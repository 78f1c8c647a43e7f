#pragma once
// Fast paths for the foundation's own readers (JSON, archives) that build
// values whose invariants they have already ensured. Not for other code.

#include "platform/foundation/Value.h"

namespace ns::detail {

struct ValueAccess {
  // `entries` must already be sorted by key with unique keys.
  static Value sortedDict(Value::Dictionary entries);
};

}  // namespace ns::detail
