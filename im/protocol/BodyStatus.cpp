/*
 * Keeps its own copy of the wire status, so the outcome stays readable after the parsed body is
 * gone.
 */
#include "im/protocol/BodyStatus.h"

#include "im/protocol/generated/mucbody.pb.h"
#include "im/protocol/generated/rosterbody.pb.h"

namespace quillon::protocol {

template <class PbStatus>
BodyStatus<PbStatus>::BodyStatus(const PbStatus& message)
    : message_(std::make_unique<PbStatus>(message)) {}

template <class PbStatus>
BodyStatus<PbStatus>::~BodyStatus() = default;

template <class PbStatus>
int BodyStatus<PbStatus>::errorCode() const {
  return message_->has_error_code() ? static_cast<int>(message_->error_code()) : -1;
}

template <class PbStatus>
const std::string& BodyStatus<PbStatus>::description() const {
  return message_->description();
}

// The member bodies are visible only here, so another status type needs its own instantiation here
// to link.
template class BodyStatus<pb::MUCBody_Status>;
template class BodyStatus<pb::RosterBody_Status>;

}  // namespace quillon::protocol
