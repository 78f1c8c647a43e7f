#pragma once
// The callback object of one operation on one message (send, resend,
// attachment or thumbnail transfer), and the handle whose shared enabled
// flag switches off every callback built on it once its owner is gone.

#include <atomic>
#include <functional>
#include <memory>

namespace quillon {

class QXError;

class QXCallbackObserverHandle {
 public:
  QXCallbackObserverHandle() : mEnabled(std::make_shared<std::atomic<bool>>(true)) {}
  // Clears the shared flag: callbacks still held elsewhere then call nothing.
  ~QXCallbackObserverHandle() { mEnabled->store(false); }
  QXCallbackObserverHandle(const QXCallbackObserverHandle&) = delete;
  QXCallbackObserverHandle& operator=(const QXCallbackObserverHandle&) = delete;

  const std::shared_ptr<std::atomic<bool>>& enabledFlag() const { return mEnabled; }
  bool isEnabled() const { return mEnabled->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> mEnabled;
};

class QXCallback {
 public:
  // Each returns true when it handled the outcome.
  using SuccessFunction = std::function<bool()>;
  using FailureFunction = std::function<bool(std::shared_ptr<QXError>)>;
  using ProgressFunction = std::function<void(int)>;

  QXCallback(const QXCallbackObserverHandle& handle,
             SuccessFunction success,
             FailureFunction failure,
             ProgressFunction progress = ProgressFunction());
  virtual ~QXCallback();

  // Each runs its function only while the handle's flag is set; otherwise
  // (or without a function) onSuccess and onFail return false.
  virtual bool onSuccess();
  virtual bool onFail(std::shared_ptr<QXError> error);
  virtual void onProgress(int percent);

  bool isEnabled() const { return mEnabled->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> mEnabled;
  SuccessFunction mSuccess;
  ProgressFunction mProgress;
  FailureFunction mFailure;
};

}  // namespace quillon
