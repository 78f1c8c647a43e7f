#pragma once
// Receiver of the chat messages of one SYNC page (implemented by the chat manager).

#include <memory>
#include <vector>

namespace quillon::protocol {

class Message;

class ChatHandler {
 public:
  virtual ~ChatHandler() = default;
  // The chat metas of one page in page order; the nodes are destroyed after
  // the call, so keep copies.
  virtual void handleMessages(const std::vector<std::unique_ptr<Message>>& messages) = 0;
};

}  // namespace quillon::protocol
