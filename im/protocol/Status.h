#pragma once
// The outcome the server attaches to an answer: an error code, its words,
// and with a redirect the servers to use instead.

#include <cstdint>
#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"

namespace quillon::protocol {

class Status : public BaseNode {
 public:
  // Codes the client acts on.
  enum ErrorCode : int {
    kOk = 0,
    kRefused = 1,
    kUnauthorized = 2,
    kRedirect = 5,
    kNoPermission = 7,
  };

  // One redirect entry copied out of a status.
  struct RedirectInfo {
    std::string host;
    int32_t port = -1;
  };

  explicit Status(const pb::Status& message);
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status() override;

  // -1 when unset.
  int errorCode() const;
  const std::string& reason() const;
  int redirectInfoCount() const;
  // Any index is accepted; one outside the list gives an empty host and port -1.
  RedirectInfo redirectInfo(int index) const;

  const pb::Status& pbMessage() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::Status> message_;
};

}  // namespace quillon::protocol
