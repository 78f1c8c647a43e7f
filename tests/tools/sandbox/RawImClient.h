/*
 * Speaks the IM sync server's framing over one loopback TCP socket: a 4-byte big-endian length,
 * then a serialized pb::MSync. Sending and reading are separate blocking steps, and provision and
 * readCommand are built from them, so frames are taken strictly in the order they arrive. A failed
 * connect is not thrown; callers ask connected() first.
 */
#pragma once
// A blocking frame-level client of the IM sync server for the sandbox tests,
// with a read time limit.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "im/protocol/generated/msync.pb.h"

namespace sandbox_test {

namespace pb = quillon::pb;

class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // The three seconds apply to each recv, not to a whole frame. A timeout ends a read just as a
    // closed connection does.
    timeval limit{3, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }

  void send(int command,
            const std::string& body,
            const std::string& user = {},
            const std::string& auth = {}) {
    pb::JID guid;
    if (!user.empty())
      guid.set_name(user);
    send(command, body, guid, auth);
  }
  // With a full identity in the frame header (and the device id when set).
  void send(int command, const std::string& body, const pb::JID& guid, const std::string& auth) {
    pb::MSync m;
    m.set_command(static_cast<pb::MSync_Command>(command));
    m.set_payload(body);
    if (deviceId != 0)
      m.set_device_id(deviceId);
    // The auth goes out only beside a named guid; with an empty user both are left out.
    if (guid.has_name()) {
      *m.mutable_guid() = guid;
      m.set_auth(auth);
    }
    const std::string s = m.SerializeAsString();
    // The low byte goes last: 300 bytes give 00 00 01 2C. The first byte stays zero, so a message
    // must be shorter than 2^24 bytes.
    std::string frame(4, '\0');
    frame[3] = static_cast<char>(s.size() & 0xff);
    frame[2] = static_cast<char>((s.size() >> 8) & 0xff);
    frame[1] = static_cast<char>((s.size() >> 16) & 0xff);
    ::send(fd_, (frame + s).data(), frame.size() + s.size(), MSG_NOSIGNAL);
  }
  // The next frame; command -1 when the connection ended.
  pb::MSync read() {
    pb::MSync m;
    std::string header = readExactly(4);
    if (header.size() < 4)
      return m;
    // Read as unsigned, since a signed char of 0x80 or more would sign-extend and spoil the
    // length.
    const auto* b = reinterpret_cast<const unsigned char*>(header.data());
    const size_t n = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    const std::string body = readExactly(n);
    if (body.size() == n)
      m.ParseFromString(body);
    return m;
  }
  pb::Provision provision(const std::string& user, const std::string& auth) {
    pb::JID guid;
    guid.set_name(user);
    return provision(guid, auth);
  }
  pb::Provision provision(const pb::JID& guid, const std::string& auth) {
    // The next frame is taken as the answer whatever its command, so nothing else should be
    // waiting unread.
    send(3, pb::Provision().SerializeAsString(), guid, auth);
    pb::Provision answer;
    answer.ParseFromString(read().payload());
    return answer;
  }

  // The next frame of `command`, skipping others (NOTICEs, say); -1 command at the end.
  pb::MSync readCommand(int command) {
    for (;;) {
      pb::MSync m = read();
      // A frame without a command ends the loop, which would otherwise spin on a closed
      // connection. Skipped frames are dropped for good.
      if (!m.has_command() || m.command() == command)
        return m;
    }
  }

  uint32_t deviceId = 0;

 private:
  std::string readExactly(size_t n) {
    std::string out;
    char buf[4096];
    // TCP may deliver a frame in pieces. Asking for no more than is missing (5000 bytes: at most
    // 4096, then the rest) leaves the next frame in the socket.
    while (out.size() < n) {
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0)
        break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }
  int fd_;
  bool connected_ = false;
};

}  // namespace sandbox_test
