/*
 * Wraps the provisioning wire message in both directions. A request starts empty, is filled
 * through the setters and encoded by serialize(); an answer is parsed on construction and its
 * status copied into a node of its own. The setters touch only the wire message, so status() stays
 * null for a request.
 */
#include "im/protocol/Provision.h"

#include <array>

#include "im/protocol/generated/msync.pb.h"

namespace quillon::protocol {

namespace {
// Indexed by the wire number, so the order must follow CompressType.
constexpr std::array<const char*, 2> kCompressTypeNames = {"COMPRESS_NONE", "COMPRESS_ZLIB"};
}  // namespace

Provision::Provision() : message_(std::make_unique<pb::Provision>()) {}

Provision::Provision(const std::string& payload) : Provision() {
  (void)message_->ParseFromString(payload);
  // Checked after a failed parse too, because a partly read answer may already hold the status.
  if (message_->has_status())
    status_ = std::make_unique<Status>(message_->status());
}

Provision::~Provision() = default;

void Provision::setOsType(int type) {
  if (pb::Provision_OsType_IsValid(type)) {
    message_->set_os_type(static_cast<pb::Provision_OsType>(type));
  }
}

int Provision::osType() const {
  return message_->has_os_type() ? static_cast<int>(message_->os_type()) : -1;
}

void Provision::setVersion(const std::string& text) {
  message_->set_version(text);
}

const std::string& Provision::version() const {
  return message_->version();
}

void Provision::setCompressType(int type) {
  if (!pb::Provision_CompressType_IsValid(type))
    return;
  // The field is a list and adding appends: without the clear, setting 1 and then 0 would leave
  // both, and compressType() would still report 1.
  message_->clear_compress_type();
  message_->add_compress_type(static_cast<pb::Provision_CompressType>(type));
}

int Provision::compressType() const {
  return message_->compress_type_size() > 0 ? static_cast<int>(message_->compress_type(0)) : 0;
}

const Status* Provision::status() const {
  return status_.get();
}

std::string Provision::serialize() const {
  return message_->SerializeAsString();
}

const pb::Provision& Provision::pbMessage() const {
  return *message_;
}

std::string Provision::toString() const {
  const auto& m = *message_;
  beginObject();
  if (m.has_os_type()) {
    writeKey("os_type");
    writeValue(static_cast<int64_t>(m.os_type()));
  }
  if (m.has_version()) {
    writeKey("version");
    writeValue(m.version());
  }
  if (m.has_network_type()) {
    writeKey("network_type");
    writeValue(static_cast<int64_t>(m.network_type()));
  }
  if (m.has_app_sign()) {
    writeKey("app_sign");
    writeValue(m.app_sign());
  }
  if (m.compress_type_size() > 0) {
    writeKey("compress_type");
    beginArray();
    for (int type : m.compress_type())
      writeName(kCompressTypeNames, type);
    endArray();
  }
  if (m.encrypt_type_size() > 0) {
    writeKey("encrypt_type");
    beginArray();
    for (int type : m.encrypt_type())
      writeValue(static_cast<int64_t>(type));
    endArray();
  }
  if (m.has_encrypt_key()) {
    writeKey("encrypt_key");
    // Marks that a key is present without passing its bytes to the dump.
    writeSecret();
  }
  if (m.has_status()) {
    writeKey("status");
    // Goes in as one finished text value, not as a nested object.
    writeValue(Status(m.status()).toString());
  }
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
