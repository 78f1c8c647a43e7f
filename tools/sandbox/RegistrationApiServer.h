#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/SandboxServer.h"

namespace sandbox {

class DemoData;
class DemoFamily;

struct RegistrationApiOptions {
  std::string secretKey = kDefaultSigningSalt;  // the app configures its own API salt here
  std::string appKey = "OrvantaParent";
  bool verifySignature = true;
};

// Stand-in for the pupil-registration API: signed form POSTs under "v1/" with
// the module's own app key and secret; envelope {"result", "message", ...}
// where "success" or an empty result is success.
class RegistrationApiServer : public SandboxServer {
 public:
  static constexpr const char* kSignatureFailure = AppApiServer::kSignatureFailure;

  explicit RegistrationApiServer(std::shared_ptr<const DemoData> data,
                                 RegistrationApiOptions options = {});
  ~RegistrationApiServer() override;

  void setWebBase(const std::string& url);
  // The family the app API answers from: a registered pupil joins it, so the
  // road after registration (identity, sign-in, tab bar) knows the child.
  void setFamily(DemoFamily* family);
  void setSecretKey(const std::string& key);
  const RegistrationApiOptions& options() const { return options_; }

 protected:
  void route(const RecordedRequest& rec, const httplib::Request& req,
             httplib::Response& res) override;

 private:
  std::string answer(const std::string& path, const std::multimap<std::string, std::string>& f);

  std::shared_ptr<const DemoData> data_;
  RegistrationApiOptions options_;
  mutable std::mutex mutex_;
  std::string webBase_;
  DemoFamily* family_ = nullptr;
  int registered_ = 0;
};

}  // namespace sandbox
