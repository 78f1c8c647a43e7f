#pragma once
// The IM service's REST side over the shared ImModel: token grant, user
// registration, the user's push entity and device token, devices, chat files,
// log uploads, joined and public groups, group and chatroom details,
// bans, the chatroom list, roster and blacklist, and the server list that
// points the client at this server and the sync server.
//
// Routes live under "/{org}/{app}" (a known app key "org#app"), except
// "/quillon/server.json" and "/quillon/logger/...". Authorised routes want
// "Authorization: Bearer <token>" of a token the model issued (401 otherwise).
// Path segments are percent-decoded before the model is asked. Error answers
// are {"error": code, "error_description": text}; no text carries a token,
// password or share secret.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/SandboxServer.h"

namespace sandbox {

class ImRestServer : public SandboxServer {
 public:
  // Uploads above this size are refused (413) before the model sees them.
  static constexpr std::size_t kMaxUpload = 20u * 1024 * 1024;
  // Server lists are valid this long from the request (clock time).
  static constexpr int64_t kListValiditySeconds = 24 * 3600;

  explicit ImRestServer(std::shared_ptr<ImModel> model);
  ~ImRestServer() override;

  ImModel& model() { return *model_; }

  // Where the default server list sends the client for the sync protocol.
  void setSyncAddress(const std::string& host, int port);
  // "<base>quillon/server.json" (no query).
  std::string serverListUrl() const;
  // "<base>org/app" of an app key "org#app", without a trailing "/".
  std::string appBase(const std::string& appKey) const;

  // Holds the next `count` requests for `path` (the path as logged) before
  // they are answered, until releaseHeld(), so a test can make a reply arrive
  // after something else happened. A hold ends by itself after kMaxHold, so a
  // test that fails before releasing does not hang the server's stop.
  void holdRequests(const std::string& path, int count = 1);
  // How many requests wait in a hold now.
  std::size_t heldCount() const;
  // Lets every held request go on and drops the holds not yet taken.
  void releaseHeld();
  static constexpr std::chrono::seconds kMaxHold{30};

  // Scripts, faults, holds, the log and the model back to the start.
  void reset() override;

 protected:
  void route(const RecordedRequest& rec, const httplib::Request& req,
             httplib::Response& res) override;
  void configure(httplib::Server& server) override;

 private:
  struct Call;

  void serverList(Call& call);
  void loggerArchive(Call& call);
  void deviceLog(Call& call);
  void token(Call& call);
  void registerUser(Call& call);
  void user(Call& call, const std::string& name);
  void device(Call& call);
  void uploadFile(Call& call, const std::string& appKey);
  void downloadFile(Call& call, const std::string& uuid);
  void joinedGroups(Call& call, const std::string& name);
  void publicGroups(Call& call);
  void groupDetails(Call& call, const std::string& id, bool chatroom);
  void groupBans(Call& call, const std::string& id);
  void chatroomList(Call& call, const std::string& appKey);
  void roster(Call& call, const std::string& name);
  void blacklist(Call& call, const std::string& name);

  // Waits while a hold on `path` is asked for (see holdRequests).
  void holdIfAsked(const std::string& path);

  std::shared_ptr<ImModel> model_;
  mutable std::mutex holdMu_;
  std::condition_variable holdCv_;
  std::map<std::string, int> holds_;  // path -> requests still to hold
  std::size_t held_ = 0;
  uint64_t releases_ = 0;  // bumped by each releaseHeld()
  mutable std::mutex syncMu_;
  std::string syncHost_ = "127.0.0.1";
  int syncPort_ = 0;
};

}  // namespace sandbox
