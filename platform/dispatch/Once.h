#pragma once
// Runs a function once per flag, even when several threads race to it.

#include <mutex>
#include <utility>

namespace dispatch {

using OnceFlag = std::once_flag;

template <class Fn>
void once(OnceFlag& flag, Fn&& fn) {
  std::call_once(flag, std::forward<Fn>(fn));
}

}  // namespace dispatch
