#pragma once
// The first exchange on a new connection: the client's platform and version
// out; the server's status and accepted compression methods back.

#include <memory>
#include <string>

#include "im/protocol/BaseNode.h"
#include "im/protocol/Status.h"

namespace quillon::protocol {

class Provision : public BaseNode {
 public:
  // The os type this client sends.
  static constexpr int kClientOsType = 2;
  enum CompressType : int {
    kCompressNone = 0,
    kCompressZlib = 1,
  };

  // Empty; the client's own request.
  Provision();
  // Decodes the server's answer leniently (whatever was read is kept).
  explicit Provision(const std::string& payload);
  Provision(const Provision&) = delete;
  Provision& operator=(const Provision&) = delete;
  ~Provision() override;

  // 0 to 4 or 16; another value changes nothing.
  void setOsType(int type);
  // -1 when unset.
  int osType() const;
  void setVersion(const std::string& text);
  const std::string& version() const;
  // The list then holds exactly this type (0 or 1; another value changes nothing).
  void setCompressType(int type);
  // The first compress type of the list, 0 when the list is empty.
  int compressType() const;
  // Present only for a decoded answer that has a status.
  const Status* status() const;
  // The payload of a PROVISION frame.
  std::string serialize() const;

  const pb::Provision& pbMessage() const;
  std::string toString() const override;

 private:
  std::unique_ptr<pb::Provision> message_;
  std::unique_ptr<Status> status_;
};

}  // namespace quillon::protocol
