#pragma once
// The asynchronous form of a synchronous interface call: the call runs on
// the global queue of default priority, then the failure block gets its
// error, or else the success block its result, on that same queue. Missing
// blocks are skipped; nothing runs when the owner is gone by then.

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "im/client/QXError.h"
#include "platform/dispatch/Queue.h"

namespace qxsdk {

using QXFailureBlock = std::function<void(const QXError&)>;

// What a success block gets of a result: an optional result its value (an
// absent one as an empty value), anything else itself.
template <class T>
const T& successValue(const T& result) {
  return result;
}
template <class T>
T successValue(const std::optional<T>& result) {
  return result.value_or(T{});
}

// `operation(owner, &error)` answers the result (or nothing) and sets the
// error on failure.
template <class Owner, class Operation, class Success>
void asyncCall(std::weak_ptr<Owner> owner, Operation operation, Success success,
               QXFailureBlock failure) {
  dispatch::Queue::global().async([owner = std::move(owner), operation = std::move(operation),
                                   success = std::move(success), failure = std::move(failure)] {
    auto self = owner.lock();
    if (!self)
      return;
    std::optional<QXError> error;
    using Result = std::invoke_result_t<const Operation&, Owner&, std::optional<QXError>*>;
    if constexpr (std::is_void_v<Result>) {
      operation(*self, &error);
      if (error) {
        if (failure)
          failure(*error);
      } else if (success) {
        success();
      }
    } else {
      auto result = operation(*self, &error);
      if (error) {
        if (failure)
          failure(*error);
      } else if (success) {
        success(successValue(result));
      }
    }
  });
}

}  // namespace qxsdk
