#pragma once
// Receiver of group and chat room events that do not answer one of this
// client's own operations (implemented by the group and chatroom managers).

namespace quillon::protocol {

class MUCBody;

class MucEventHandler {
 public:
  virtual ~MucEventHandler() = default;
  virtual void handleMucEvent(const MUCBody& body) = 0;
};

}  // namespace quillon::protocol
