// The chat manager's receiving side. Received chat pages are not turned into
// stored messages yet: a page is only logged.

#include "im/protocol/Message.h"
#include "im/runtime/QXLog.h"
#include "im/session/QXChatManager.h"

namespace quillon {

void QXChatManager::handleMessages(const std::vector<std::unique_ptr<protocol::Message>>& messages) {
  QXLog::getInstance().getDebugLogStream()
      << "QXChatManager::handleMessages(): " << static_cast<int64_t>(messages.size());
}

}  // namespace quillon
