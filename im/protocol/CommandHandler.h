#pragma once
// Receiver of the commands the Parser decodes from received frames.

#include <functional>
#include <string>

namespace quillon::protocol {

class Notice;
class Provision;
class SyncDL;
class UnreadDL;

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual void handleSync(const SyncDL& syncDL) = 0;
  virtual void handleUnread(const UnreadDL& unreadDL) = 0;
  virtual void handleNotice(const Notice& notice) = 0;
  virtual void handleProvision(const Provision& provision) = 0;
  // A frame that cannot be used: undecodable, no valid command, too long, or
  // compressed and not decompressible.
  virtual void handleError() = 0;
  // The printed form of each received frame, before it is dispatched.
  virtual void logReceived(const std::string& text) = 0;
  // The same, with the text made when the log writes it (see
  // LogHandler::handleLogLater); by default made at once.
  virtual void logReceivedLater(const std::function<std::string()>& text) {
    logReceived(text());
  }
};

}  // namespace quillon::protocol
