#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/SandboxServer.h"

namespace sandbox {

// Stand-in for the log server: "log?_c=<channel>&_l=alert&_type=2". Batches
// arrive as gzip-compressed JSON; the crash channel takes signed forms. Keeps
// everything it accepted for tests.
class LogServer : public SandboxServer {
 public:
  static constexpr const char* kNormalChannel = "app_OrvantaParent_ios:normal";
  static constexpr const char* kCrashChannel = "app_OrvantaParent_ios:crash";

  explicit LogServer(std::string salt = kDefaultSigningSalt, std::string appKey = "OrvantaParent");
  ~LogServer() override;

  // "log?_c=<channel>&_l=alert&_type=2", relative to the base URL.
  static std::string channelPath(const std::string& channel);

  void setSalt(const std::string& salt);
  // Accepted batches of a channel, each as the JSON text received.
  std::vector<std::string> batches(const std::string& channel) const;
  // The records of every accepted batch of a channel, each as JSON text.
  std::vector<std::string> records(const std::string& channel) const;
  // Accepted crash forms, fields by name.
  std::vector<std::map<std::string, std::string>> crashForms() const;

  void reset() override;

 protected:
  void route(const RecordedRequest& rec, const httplib::Request& req,
             httplib::Response& res) override;

 private:
  mutable std::mutex mutex_;
  std::string salt_;
  std::string appKey_;
  std::map<std::string, std::vector<std::string>> batches_;
  std::map<std::string, std::vector<std::string>> records_;
  std::vector<std::map<std::string, std::string>> crashForms_;
};

}  // namespace sandbox
