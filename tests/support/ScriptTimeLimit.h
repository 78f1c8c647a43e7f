#pragma once
// Holds one script context to a short time limit for a single call.

#include <utility>

#include "platform/script/Context.h"

namespace ovtest {

// What `call` returns, run with `ctx` held to the time limit `seconds`, and
// the default limit again after it (also when `call` throws): only the calls
// meant to be stopped run under a short limit, so that a setup or a ping on a
// loaded machine (or under a sanitizer) is never stopped too.
template <typename Call>
auto underTimeLimit(js::Context& ctx, double seconds, Call&& call) {
  struct Back {
    js::Context& ctx;
    ~Back() { ctx.setTimeLimit(js::Context::defaultTimeLimit()); }
  } back{ctx};
  ctx.setTimeLimit(seconds);
  return std::forward<Call>(call)();
}

}  // namespace ovtest
