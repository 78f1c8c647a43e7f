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

namespace dispatch {
class Queue;
}
namespace ui {
class Application;
}

// An error of the client interface: a code and a description.
struct QXError {
  int64_t code = 0;
  std::string errorDescription;
};

class QXOptions {
 public:
  // Options for an app key of the form "<organisation>#<app>".
  static std::shared_ptr<QXOptions> optionsWithAppkey(const std::string& appkey);

  const std::string& appkey() const { return appkey_; }
  const std::string& apnsCertName() const { return apnsCertName_; }
  void setApnsCertName(const std::string& name) { apnsCertName_ = name; }
  bool sortMessageByServerTime() const { return sortMessageByServerTime_; }
  void setSortMessageByServerTime(bool on) { sortMessageByServerTime_ = on; }

 private:
  std::string appkey_;
  std::string apnsCertName_;
  bool sortMessageByServerTime_ = false;
};

class QXClientDelegate {
 public:
  virtual ~QXClientDelegate() = default;
  // The account signed in on another device; the client has logged out.
  virtual void didLoginFromOtherDevice() {}
  // The account was removed on the service; the client has logged out.
  virtual void didRemovedFromServer() {}
};

class QXGroup {
 public:
  explicit QXGroup(std::string groupId = {}) : groupId_(std::move(groupId)) {}
  const std::string& groupId() const { return groupId_; }

 private:
  std::string groupId_;
};

class QXGroupManagerDelegate {
 public:
  virtual ~QXGroupManagerDelegate() = default;
  // The user left, or was removed from, the group.
  virtual void didReceiveLeavedGroup(const std::shared_ptr<QXGroup>& /*group*/,
                                     int64_t /*reason*/) {}
};

// Delegates held weakly with the queue their callbacks go to.
template <class D>
class QXMulticastDelegate {
 public:
  void add(const std::weak_ptr<D>& d, dispatch::Queue* queue);
  void remove(const D* d);
  size_t count() const;
  // Posts `call` for every live delegate on its queue.
  template <class F>
  void invoke(F call) const;
  void clear();

 private:
  struct Entry {
    std::weak_ptr<D> delegate;
    dispatch::Queue* queue;
  };
  mutable std::mutex mu_;
  std::vector<Entry> entries_;
};

class QXGroupManager {
 public:
  // A nil queue means the main queue.
  void addDelegate(const std::weak_ptr<QXGroupManagerDelegate>& delegate,
                   dispatch::Queue* delegateQueue);
  void removeDelegate(const QXGroupManagerDelegate* delegate);
  size_t delegateCount() const { return delegates_.count(); }
  // Tells the delegates that the user is out of the group.
  void notifyLeavedGroup(const std::shared_ptr<QXGroup>& group, int64_t reason);
  void reset() { delegates_.clear(); }

 private:
  QXMulticastDelegate<QXGroupManagerDelegate> delegates_;
};

class QXClient {
 public:
  static QXClient& sharedClient();

  // Keeps valid options (an app key "<organisation>#<app>"); an error otherwise.
  std::optional<QXError> initializeSDKWithOptions(const std::shared_ptr<QXOptions>& options);
  std::shared_ptr<QXOptions> options() const;

  // A nil queue means the main queue.
  void addDelegate(const std::weak_ptr<QXClientDelegate>& delegate, dispatch::Queue* delegateQueue);
  void removeDelegate(const QXClientDelegate* delegate);
  size_t delegateCount() const { return delegates_.count(); }
  QXGroupManager& groupManager() { return groupManager_; }

  // Keeps the device token as lower-case hex text; an error for empty data.
  std::optional<QXError> bindDeviceToken(const std::string& deviceToken);
  std::string deviceToken() const;
  // The user name logged in on the client; "" while no one is (the login
  // itself arrives with the connection work).
  std::string currentUsername() const { return ""; }

  void applicationDidEnterBackground(ui::Application& application);
  void applicationWillEnterForeground(ui::Application& application);

  // Account events from the service, handed to the delegates.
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
  QXMulticastDelegate<QXClientDelegate> delegates_;
  QXGroupManager groupManager_;
};
