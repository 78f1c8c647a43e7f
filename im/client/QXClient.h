#pragma once
// The app-facing instant-messaging client. At this stage it keeps its
// options, its delegates and the device token, and records what the app asks
// of it; the connection work arrives with the client layer proper.
// Delegate callbacks are posted to the queue given at registration (the main
// queue when none is given).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "im/client/QXClientDelegate.h"
#include "im/client/QXConnectionListener.h"
#include "im/client/QXError.h"
#include "im/client/QXGroupManager.h"
#include "im/client/QXOptions.h"

namespace ui {
class Application;
}

class QXClient {
 public:
  static QXClient& sharedClient();

  // Keeps valid options (an app key "<organisation>#<app>"); an error otherwise.
  std::optional<QXError> initializeSDKWithOptions(const std::shared_ptr<QXOptions>& options);
  std::shared_ptr<QXOptions> options() const;

  // A freed delegate is ignored; a missing queue means the main queue.
  void addDelegate(const std::weak_ptr<QXClientDelegate>& delegate,
                   std::shared_ptr<dispatch::Queue> delegateQueue);
  void removeDelegate(const QXClientDelegate* delegate);
  uint64_t delegateCount() const;
  // The adaptor that turns the core's connection events into delegate calls.
  const std::shared_ptr<qxsdk::QXConnectionListener>& connectionListener() const {
    return connectionListener_;
  }
  QXGroupManager& groupManager() { return groupManager_; }

  // Keeps the device token as lower-case hex text; an error for empty data.
  std::optional<QXError> bindDeviceToken(const std::string& deviceToken);
  std::string deviceToken() const;
  // The user name logged in on the client; "" while no one is (the login
  // itself arrives with the connection work).
  std::string currentUsername() const { return ""; }

  void applicationDidEnterBackground(ui::Application& application);
  void applicationWillEnterForeground(ui::Application& application);

  // Account events from the service, handed to the delegates through the
  // connection adaptor.
  void notifyLoginFromOtherDevice();
  void notifyRemovedFromServer();

  // The calls the app made, by name, in order.
  std::vector<std::string> calls() const;
  void resetForTesting();

 private:
  QXClient() = default;
  void record(std::string call);

  mutable std::mutex mu_;
  std::shared_ptr<QXOptions> options_;
  std::string deviceToken_;
  std::vector<std::string> calls_;
  std::shared_ptr<qxsdk::QXConnectionListener> connectionListener_ =
      std::make_shared<qxsdk::QXConnectionListener>();
  QXGroupManager groupManager_;
};
