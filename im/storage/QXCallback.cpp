#include "im/storage/QXCallback.h"

#include <utility>

#include "im/runtime/QXError.h"

namespace quillon {

QXCallback::QXCallback(const QXCallbackObserverHandle& handle,
                       SuccessFunction success,
                       FailureFunction failure,
                       ProgressFunction progress)
    : mEnabled(handle.enabledFlag()),
      mSuccess(std::move(success)),
      mProgress(std::move(progress)),
      mFailure(std::move(failure)) {}

QXCallback::~QXCallback() = default;

bool QXCallback::onSuccess() {
  if (!isEnabled() || !mSuccess)
    return false;
  return mSuccess();
}

bool QXCallback::onFail(std::shared_ptr<QXError> error) {
  if (!isEnabled() || !mFailure)
    return false;
  return mFailure(std::move(error));
}

void QXCallback::onProgress(int percent) {
  if (isEnabled() && mProgress)
    mProgress(percent);
}

}  // namespace quillon
