#pragma once
// The asynchronous form of a manager's synchronous call: the call runs on the
// global queue of default priority, and its blocks are called there (not on
// the main queue). Nothing runs once the owner is gone.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "im/client/QXError.h"
#include "platform/dispatch/Queue.h"

namespace qxsdk {

using QXFailureBlock = std::function<void(const QXError&)>;

// `call(owner, &error)` runs on the global queue; an error set there goes to
// `failure`, else `success` gets the call's result (no argument when the
// call returns nothing). A missing block is skipped.
template <class Owner, class Call, class Success>
void asyncCall(std::weak_ptr<Owner> owner, Call call, Success success, QXFailureBlock failure) {
  dispatch::Queue::global().async([owner = std::move(owner), call = std::move(call),
                                   success = std::move(success), failure = std::move(failure)] {
    auto self = owner.lock();
    if (!self)
      return;
    std::optional<QXError> error;
    if constexpr (std::is_void_v<std::invoke_result_t<const Call&, Owner&, std::optional<QXError>*>>) {
      call(*self, &error);
      if (error) {
        if (failure)
          failure(*error);
      } else if (success) {
        success();
      }
    } else {
      auto result = call(*self, &error);
      if (error) {
        if (failure)
          failure(*error);
      } else if (success) {
        success(std::move(result));
      }
    }
  });
}

}  // namespace qxsdk
