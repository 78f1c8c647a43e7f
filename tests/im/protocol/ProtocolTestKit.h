/*
 * Builds the byte frames a server would send and records what the code under test does with them.
 * A body such as the one from chatPage goes through frame, which wraps it in an MSync envelope,
 * deflated on request, and finishes in lengthPrefixed, so the result is one complete frame. The
 * recording classes turn callbacks into strings, ids or lines that a test compares afterwards.
 * LogCollector alone guards its data with a mutex; the others keep plain vectors, so a test must
 * not read them while a callback may still be running.
 */
#pragma once
// Helpers shared by the transport and client tests: frame builders and
// recording handlers.

#include <zlib.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "im/protocol/ChatHandler.h"
#include "im/protocol/CommandHandler.h"
#include "im/protocol/ConnectionListener.h"
#include "im/protocol/LogHandler.h"
#include "im/protocol/Message.h"
#include "im/protocol/Notice.h"
#include "im/protocol/Provision.h"
#include "im/protocol/SyncDL.h"
#include "im/protocol/UnreadDL.h"
#include "im/protocol/generated/msync.pb.h"

namespace protocol_test {

namespace pb = quillon::pb;
using namespace quillon::protocol;

// zlib stream of `bytes` at the default level.
inline std::string deflate(const std::string& bytes) {
  // compressBound gives the worst-case length, so compress has room even for bytes that do not
  // shrink. compress then overwrites size with the length really used, and the resize cuts off the
  // unused tail.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  out.resize(size);
  return out;
}

inline std::string lengthPrefixed(const std::string& message) {
  std::string frame(4, '\0');
  const auto n = static_cast<uint32_t>(message.size());
  // The length goes out high byte first and does not count its own four bytes: a 300-byte message
  // is preceded by 00 00 01 2c.
  frame[0] = static_cast<char>(n >> 24);
  frame[1] = static_cast<char>(n >> 16);
  frame[2] = static_cast<char>(n >> 8);
  frame[3] = static_cast<char>(n);
  return frame + message;
}

// A frame as the server sends it; compress: the payload deflated and flagged.
inline std::string frame(int command, const std::string& body, bool compress = false) {
  pb::MSync m;
  m.set_version(pb::MSync_Version_MSYNC_V1);
  // The generated setter takes only values of the enum, so a command outside it has to bypass the
  // setter and is appended by hand after serialising.
  const bool known = pb::MSync_Command_IsValid(command);
  if (known)
    m.set_command(static_cast<pb::MSync_Command>(command));
  if (compress) {
    m.set_compress_algorimth(1);
    m.set_payload(deflate(body));
  } else {
    m.set_payload(body);
  }
  std::string bytes = m.SerializeAsString();
  if (!known && command >= 0 && command < 128) {
    // A command the enum lacks, as a peer could send it: field 8, varint.
    bytes += static_cast<char>(8 << 3);
    // Below 128 a varint fits in one byte, hence the range check: command 4 adds 40 04. The field
    // lands after the payload, which a parser accepts because fields may come in any order. A
    // command that is neither known nor in that range leaves the frame without a command field.
    bytes += static_cast<char>(command);
  }
  return lengthPrefixed(bytes);
}

// The bytes of a CommSyncDL page carrying `count` chat metas with ids 1..count.
inline std::string chatPage(int count, const std::string& text = "hello") {
  pb::CommSyncDL page;
  page.mutable_queue()->set_name("alice");
  for (int i = 1; i <= count; ++i) {
    pb::Meta* meta = page.add_metas();
    meta->set_id(static_cast<uint64_t>(i));
    meta->set_ns(pb::Meta_NameSpace_CHAT);
    meta->mutable_to()->set_name("alice");
    meta->set_payload(text);
  }
  // Marks the page as the final one, also when count is 0 and it carries no metas.
  page.set_is_last(true);
  return page.SerializeAsString();
}

// What a parser handed over, one line per call.
class RecordingCommands : public CommandHandler {
 public:
  void handleSync(const SyncDL& s) override {
    events.push_back("sync:" + std::to_string(s.metaCount()) + ":" + std::to_string(s.metaId()));
  }
  void handleUnread(const UnreadDL& u) override {
    events.push_back("unread:" + std::to_string(u.timestamp()));
  }
  void handleNotice(const Notice& n) override { events.push_back("notice:" + n.queue().name()); }
  void handleProvision(const Provision& p) override {
    events.push_back("provision:" + std::to_string(p.compressType()));
  }
  void handleError() override { events.push_back("error"); }
  void logReceived(const std::string& text) override { logged.push_back(text); }

  std::vector<std::string> events;
  std::vector<std::string> logged;
};

class LogCollector : public LogHandler {
 public:
  // Takes the lock because lines may be logged from another thread while the test is reading.
  void handleLog(int level, int area, const std::string& text) override {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back({level, area, text});
  }
  struct Line {
    int level, area;
    std::string text;
  };
  // Returns a copy made under the lock, so the caller can walk it while further lines arrive.
  std::vector<Line> all() {
    std::lock_guard<std::mutex> lock(mu);
    return lines;
  }
  bool contains(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& l : lines) {
      if (l.text.find(needle) != std::string::npos)
        return true;
    }
    return false;
  }
  std::mutex mu;
  std::vector<Line> lines;
};

class RecordingListener : public ConnectionListener {
 public:
  void onConnect() override { events.push_back("connect"); }
  void onDisConnect(int reason) override {
    events.push_back("disconnect:" + std::to_string(reason));
  }
  void onPong() override { events.push_back("pong"); }
  void onRedirect(const std::string& host, int32_t port) override {
    events.push_back("redirect:" + host + ":" + std::to_string(port));
  }
  // Compares whole strings, so a disconnect counts only with its reason: "disconnect" alone does
  // not match "disconnect:3".
  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events)
      n += e == event ? 1 : 0;
    return n;
  }
  std::vector<std::string> events;
};

class RecordingChats : public ChatHandler {
 public:
  // Keeps the ids rather than the messages, which stay owned by the caller's vector. An empty call
  // still adds an empty batch, so batches.size() is the number of calls and total() the number of
  // messages.
  void handleMessages(const std::vector<std::unique_ptr<Message>>& messages) override {
    std::vector<uint64_t> ids;
    for (const auto& m : messages)
      ids.push_back(m->id());
    batches.push_back(ids);
  }
  size_t total() const {
    size_t n = 0;
    for (const auto& b : batches)
      n += b.size();
    return n;
  }
  std::vector<std::vector<uint64_t>> batches;
};

}  // namespace protocol_test
