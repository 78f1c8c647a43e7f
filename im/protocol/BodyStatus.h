#pragma once
// The server's outcome of a group or contact operation, over the body's own
// wire status message, and the decoding those two bodies share.

#include <memory>
#include <string>
#include <vector>

#include "im/protocol/JID.h"
#include "im/protocol/PbForward.h"

namespace quillon::protocol {

template <class PbStatus>
class BodyStatus {
 public:
  explicit BodyStatus(const PbStatus& message);
  BodyStatus(const BodyStatus&) = delete;
  BodyStatus& operator=(const BodyStatus&) = delete;
  ~BodyStatus();
  // -1 when unset.
  int errorCode() const;
  const std::string& description() const;

 private:
  std::unique_ptr<PbStatus> message_;
};

// Defined for these two in BodyStatus.cpp.
extern template class BodyStatus<pb::MUCBody_Status>;
extern template class BodyStatus<pb::RosterBody_Status>;

// Decodes a body with recipients and a status; false when the bytes do not
// decode. The recipient list and status node are cleared first and rebuilt
// only on success.
template <class PbBody, class Status>
bool parseOperationBody(const std::string& payload,
                        PbBody& message,
                        std::vector<JID>& tos,
                        std::unique_ptr<Status>& status) {
  tos.clear();
  status.reset();
  if (!message.ParseFromString(payload))
    return false;
  for (const auto& to : message.tos())
    tos.emplace_back(to);
  if (message.has_status())
    status = std::make_unique<Status>(message.status());
  return true;
}

}  // namespace quillon::protocol
