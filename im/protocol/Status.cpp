/*
 * Gives read access to a private copy of the server's status, so it stays valid after the message
 * it came from is gone. Redirect entries are handed out one at a time as plain copies, to be
 * walked with redirectInfoCount() and redirectInfo().
 */
#include "im/protocol/Status.h"

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

Status::Status(const pb::Status& message) : message_(std::make_unique<pb::Status>(message)) {}
Status::~Status() = default;

int Status::errorCode() const {
  return message_->has_error_code() ? static_cast<int>(message_->error_code()) : -1;
}

const std::string& Status::reason() const {
  return message_->reason();
}

int Status::redirectInfoCount() const {
  return message_->redirect_info_size();
}

Status::RedirectInfo Status::redirectInfo(int index) const {
  RedirectInfo info;
  // Tested here because the generated accessor expects an index inside the list: with 2 entries, 0
  // and 1 pass.
  if (index < 0 || index >= message_->redirect_info_size())
    return info;
  const auto& entry = message_->redirect_info(index);
  // A missing host or port keeps its default, so an entry may come back half filled.
  if (entry.has_host())
    info.host = entry.host();
  if (entry.has_port())
    info.port = static_cast<int32_t>(entry.port());
  return info;
}

const pb::Status& Status::pbMessage() const {
  return *message_;
}

std::string Status::toString() const {
  const auto& m = *message_;
  beginObject();
  if (m.has_error_code()) {
    writeKey("error_code");
    writeValue(static_cast<int64_t>(m.error_code()));
  }
  if (m.has_reason()) {
    writeKey("reason");
    writeValue(m.reason());
  }
  if (m.redirect_info_size() > 0) {
    writeKey("redirect_info");
    beginArray();
    for (const auto& entry : m.redirect_info()) {
      beginObject();
      if (entry.has_host()) {
        writeKey("host");
        writeValue(entry.host());
      }
      if (entry.has_port()) {
        writeKey("port");
        writeValue(static_cast<int64_t>(entry.port()));
      }
      endObject();
    }
    endArray();
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
