#pragma once
// The read receipts a user's IM client sent, as the sandbox's sync server
// received them: the ids of the messages they name, in order.

#include <string>
#include <vector>

#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "tools/sandbox/ImSyncServer.h"

inline std::vector<std::string> readAcksSent(const sandbox::ImSyncServer& sync,
                                             const std::string& user) {
  namespace pb = quillon::pb;
  std::vector<std::string> out;
  for (const auto& frame : sync.received(sandbox::ImSyncServer::kCommandSync)) {
    pb::CommSyncUL upload;
    pb::MessageBody body;
    if (frame.user == user && upload.ParseFromString(frame.payload) && upload.has_meta() &&
        body.ParseFromString(upload.meta().payload()) && body.type() == pb::MessageBody::READ_ACK)
      out.push_back(std::to_string(body.ack_message_id()));
  }
  return out;
}
