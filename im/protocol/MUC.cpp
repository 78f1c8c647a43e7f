/*
 * Sends the operations of one group or chat room and turns what comes back into handler calls. The
 * public senders go through sendOperation(), which wraps a MUCBody in a MUCMeta and passes the
 * operation number as the tracking tag. That tag returns in onOperationAck(), while later events
 * enter through handleEvent(). The handler pointer and the joined flag are atomic, and each
 * callback loads the handler once and then uses that copy.
 */
#include "im/protocol/MUC.h"

#include <memory>

#include "im/protocol/ChatClient.h"
#include "im/protocol/MUCMeta.h"
#include "im/protocol/MUCOperationHandler.h"
#include "im/protocol/SyncDL.h"

namespace quillon::protocol {

namespace {
// Highest operation number reported to the handler; tags and events above it, or the -1 of a body
// without an operation, are ignored.
constexpr int kLastOperation = MUCBody::kUnblock;

// A missing status counts as success, as does code 0; only a positive code is a failure.
bool statusFailed(const Status* status) {
  return status != nullptr && status->errorCode() > 0;
}

bool bodyFailed(const MUCBody& body) {
  return body.status() != nullptr && body.status()->errorCode() > 0;
}
}  // namespace

MUC::MUC(ChatClient* client, const JID& group, const JID& target, MUCOperationHandler* handler)
    : client_(client), group_(group), target_(target), handler_(handler) {
  // Registers in the constructor body, when the members are already set up, since the client may
  // use this object from then on.
  if (client_ != nullptr)
    client_->registerMuc(this);
}

MUC::~MUC() {
  // The client is called here, so it must outlive this object. Both the pending tracks and the
  // registry entry refer to this object and have to go before its members do.
  if (client_ != nullptr) {
    client_->removeMucOperations(this);
    client_->removeMuc(this);
  }
}

void MUC::resetOperationHandler() {
  // Later answers and events find no handler. A callback that has already loaded the pointer goes
  // on using it, so the handler must stay alive until that call returns.
  handler_.store(nullptr);
}

void MUC::sendOperation(int operation,
                        const JID& from,
                        const std::vector<JID>& tos,
                        const std::string& reason,
                        const MUCBody::Setting* setting) {
  if (client_ == nullptr)
    return;
  auto body = std::make_unique<MUCBody>(group_, operation, from, tos, reason, setting);
  const MUCMeta meta(target_, std::move(body));
  // Passing the operation as the tag lets onOperationAck() tell which request was answered without
  // keeping a list here.
  client_->send(meta, this, operation, true);
}

void MUC::create(const JID& from,
                 const MUCBody::Setting* setting,
                 const std::vector<JID>& tos,
                 const std::string& reason) {
  sendOperation(MUCBody::kCreate, from, tos, reason, setting);
}
void MUC::destroy(const JID& from) {
  // The empty reason and null setting leave those fields off the wire, and the empty list adds no
  // targets.
  sendOperation(MUCBody::kDestroy, from, {}, {}, nullptr);
}
void MUC::join(const JID& from) {
  sendOperation(MUCBody::kJoin, from, {}, {}, nullptr);
}
void MUC::leave(const JID& from) {
  sendOperation(MUCBody::kLeave, from, {}, {}, nullptr);
}
void MUC::apply(const JID& from, const JID& to, const std::string& reason) {
  sendOperation(MUCBody::kApply, from, {to}, reason, nullptr);
}
void MUC::acceptApplication(const JID& from, const JID& to) {
  sendOperation(MUCBody::kApplyAccept, from, {to}, {}, nullptr);
}
void MUC::declineApplication(const JID& from, const JID& to, const std::string& reason) {
  sendOperation(MUCBody::kApplyDecline, from, {to}, reason, nullptr);
}
void MUC::invite(const JID& from, const std::vector<JID>& tos, const std::string& reason) {
  sendOperation(MUCBody::kInvite, from, tos, reason, nullptr);
}
void MUC::acceptInvitation(const JID& from, const JID& to) {
  sendOperation(MUCBody::kInviteAccept, from, {to}, {}, nullptr);
}
void MUC::declineInvitation(const JID& from, const JID& to, const std::string& reason) {
  sendOperation(MUCBody::kInviteDecline, from, {to}, reason, nullptr);
}
void MUC::kick(const JID& from, const std::vector<JID>& tos) {
  sendOperation(MUCBody::kKick, from, tos, {}, nullptr);
}
void MUC::ban(const JID& from, const std::vector<JID>& tos) {
  sendOperation(MUCBody::kBan, from, tos, {}, nullptr);
}
void MUC::allow(const JID& from, const std::vector<JID>& tos) {
  sendOperation(MUCBody::kAllow, from, tos, {}, nullptr);
}
void MUC::update(const JID& from, const MUCBody::Setting* setting) {
  sendOperation(MUCBody::kUpdate, from, {}, {}, setting);
}
void MUC::block(const JID& from) {
  sendOperation(MUCBody::kBlock, from, {}, {}, nullptr);
}
void MUC::unblock(const JID& from) {
  sendOperation(MUCBody::kUnblock, from, {}, {}, nullptr);
}

void MUC::onOperationAck(const SyncDL& syncDL, int tag) {
  if (tag < 0 || tag > kLastOperation)
    return;
  const bool failed = statusFailed(syncDL.status());
  MUCOperationHandler* handler = handler_.load();
  if (handler == nullptr)
    return;
  // A join refused by the server is reported here with false; an accepted one stays silent until
  // handleEvent() reports it, so success isn't announced twice. A kick has no such event to wait
  // for, so its answer is reported either way.
  switch (tag) {
    case MUCBody::kCreate:
    case MUCBody::kDestroy:
    case MUCBody::kJoin:
    case MUCBody::kLeave:
    case MUCBody::kUpdate:
      // Their success arrives later as an event; only a failure is reported here.
      if (failed)
        handler->onMucOperationAck(*this, tag, false, syncDL);
      break;
    default:
      handler->onMucOperationAck(*this, tag, !failed, syncDL);
      break;
  }
}

bool MUC::handleEvent(const MUCBody& body) {
  const int operation = body.operation();
  if (operation < 0 || operation > kLastOperation)
    return false;
  // Updated before the handler is looked up, so joined() follows events even with no handler set,
  // and a handler that reads it sees the new value.
  if (operation == MUCBody::kJoin)
    joined_.store(true);
  else if (operation == MUCBody::kLeave)
    joined_.store(false);
  MUCOperationHandler* handler = handler_.load();
  // Without a handler nothing was concluded; otherwise the handler's own answer is returned.
  if (handler == nullptr)
    return false;
  return handler->onMucOperationEvent(*this, operation, !bodyFailed(body), body);
}

}  // namespace quillon::protocol
