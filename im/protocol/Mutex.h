#pragma once
// The protocol layer's lock: every mutex of the connection, parser, client
// and MUC sender is recursive, so a handler called with a lock held may call
// back into its caller on the same thread. Always taken through a scoped guard.

#include <mutex>

namespace quillon::protocol {

using Mutex = std::recursive_mutex;
using MutexGuard = std::lock_guard<std::recursive_mutex>;

}  // namespace quillon::protocol
