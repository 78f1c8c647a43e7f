// fuzz-links: qx_protocol
// Feeds arbitrary bytes to the protocol client's receive path: the frame
// parser, decompression, every command node and the dispatch of metas. The
// first byte picks the chunk size, so frames also arrive split.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "im/protocol/ChatClient.h"
#include "im/protocol/ChatHandler.h"
#include "im/protocol/LogHandler.h"
#include "im/protocol/MUCBody.h"
#include "im/protocol/Message.h"
#include "im/protocol/MucEventHandler.h"
#include "im/protocol/RosterEventHandler.h"

namespace {

using namespace quillon::protocol;

// Reads what the client hands over, so the nodes' accessors and dumps run.
class Sink : public LogHandler,
             public ChatHandler,
             public MucEventHandler,
             public RosterEventHandler {
 public:
  void handleLog(int, int, const std::string& text) override { total += text.size(); }
  void handleMessages(const std::vector<std::unique_ptr<Message>>& messages) override {
    for (const auto& m : messages)
      total += m->toString().size() + (m->body() ? m->body()->contents().size() : 0);
  }
  void handleMucEvent(const MUCBody& body) override { total += body.toString().size(); }
  void handleRosterEvent(int op,
                         const JID& from,
                         const std::string& reason,
                         const std::string& ver) override {
    total += static_cast<size_t>(op) + from.toString().size() + reason.size() + ver.size();
  }
  size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t chunk = 1 + data[0] % 64 * 37;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  Sink sink;
  ChatClient client;
  client.setLoginInfo(JID("alice", "org#app", "quillon.im", "mobile"), "token");
  client.logSink().registerLogHandler(0, 0xffffff, &sink);
  client.registerChatHandler(&sink);
  client.registerMucEventHandler(&sink);
  client.registerRosterEventHandler(&sink);
  while (!bytes.empty()) {
    const size_t n = bytes.size() < chunk ? bytes.size() : chunk;
    client.handleReceivedData(nullptr, bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  client.removeChatHandler(&sink);
  client.removeMucEventHandler(&sink);
  client.removeRosterEventHandler(&sink);
  client.logSink().removeLogHandler(&sink);
  return 0;
}
