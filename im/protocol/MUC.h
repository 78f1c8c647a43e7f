#pragma once
// Sender of one group's or chat room's operations. Each operation goes out as
// a MUC meta tracked under its id; the server answers with a SYNC answer
// (onOperationAck) and, for create, destroy, join, leave and update, later
// with a MUC event from this user (handleEvent). Both reach the handler.

#include <atomic>
#include <string>
#include <vector>

#include "im/protocol/JID.h"
#include "im/protocol/MUCBody.h"
#include "im/protocol/SyncTrackHandler.h"

namespace quillon::protocol {

class ChatClient;
class MUCOperationHandler;

class MUC : public SyncTrackHandler {
 public:
  // Registers with the client (when given) under the group's name.
  MUC(ChatClient* client, const JID& group, const JID& target, MUCOperationHandler* handler);
  // Forgets its pending tracks and leaves the client's registry.
  ~MUC() override;
  MUC(const MUC&) = delete;
  MUC& operator=(const MUC&) = delete;

  void resetOperationHandler();
  bool joined() const { return joined_.load(); }
  const JID& group() const { return group_; }
  const JID& target() const { return target_; }

  // Operation senders; nothing is sent without a client.
  void create(const JID& from,
              const MUCBody::Setting* setting,
              const std::vector<JID>& tos,
              const std::string& reason);
  void destroy(const JID& from);
  void join(const JID& from);
  void leave(const JID& from);
  void apply(const JID& from, const JID& to, const std::string& reason);
  void acceptApplication(const JID& from, const JID& to);
  void declineApplication(const JID& from, const JID& to, const std::string& reason);
  void invite(const JID& from, const std::vector<JID>& tos, const std::string& reason);
  void acceptInvitation(const JID& from, const JID& to);
  void declineInvitation(const JID& from, const JID& to, const std::string& reason);
  void kick(const JID& from, const std::vector<JID>& tos);
  void ban(const JID& from, const std::vector<JID>& tos);
  void allow(const JID& from, const std::vector<JID>& tos);
  void update(const JID& from, const MUCBody::Setting* setting);
  void block(const JID& from);
  void unblock(const JID& from);

  // SyncTrackHandler: the SYNC answer to an upload; tag is the operation.
  void onOperationAck(const SyncDL& syncDL, int tag) override;
  // A MUC event from this user about this group; answers whether it
  // concluded an operation.
  bool handleEvent(const MUCBody& body);

 private:
  void sendOperation(int operation,
                     const JID& from,
                     const std::vector<JID>& tos,
                     const std::string& reason,
                     const MUCBody::Setting* setting);

  ChatClient* client_;
  JID group_;
  JID target_;
  std::atomic<MUCOperationHandler*> handler_;
  std::atomic<bool> joined_{false};
};

}  // namespace quillon::protocol
