/*
 * Wraps one wire content in typed accessors and prints it as an object. Setters write through
 * message_.mutate() and getters read the message directly, answering the protobuf default for a
 * field that was not set. Command parameters exist twice, in the wire message and as KeyValue
 * nodes, and both the copying constructor and addParam() fill the two in the same order. The
 * fields are not checked against the content type, so a setter works on a content of another type
 * too.
 */
#include "im/protocol/MessageBodyContent.h"

#include <array>

#include "im/protocol/generated/messagebody.pb.h"

namespace quillon::protocol {

namespace {

// Ordered by wire value, since toString() looks the name up by type: 4 gives VOICE.
constexpr std::array<const char*, 7> kContentTypeNames = {"TEXT",  "IMAGE", "VIDEO",  "LOCATION",
                                                          "VOICE", "FILE",  "COMMAND"};

// A side missing from the wire size reads as 0 here, whereas toString() leaves it out.
MessageBodyContent::Size sizeOf(const pb::MessageBody_Content_Size& size) {
  return {size.width(), size.height()};
}

}  // namespace

MessageBodyContent::MessageBodyContent(int type)
    : message_(std::make_unique<pb::MessageBody_Content>()) {
  // An unknown number is not passed to the generated setter, which expects a declared enum value.
  // With 7 the content exists but has no type, and toString() omits contenttype.
  if (pb::MessageBody_Content_Type_IsValid(type)) {
    message_.mutate()->set_type(static_cast<pb::MessageBody_Content_Type>(type));
  }
}

MessageBodyContent::MessageBodyContent(const pb::MessageBody_Content& content)
    : message_(std::make_unique<pb::MessageBody_Content>(content)) {
  // The nodes are built from the wire params beside the copy already in message_, so params() and
  // the encoded list start out with equal entries in equal order.
  for (const auto& param : content.params())
    params_.push_back(std::make_unique<KeyValue>(param));
}

MessageBodyContent::~MessageBodyContent() = default;

int MessageBodyContent::type() const {
  // Without the presence test an unset type would read as the protobuf default and pass for a real
  // content type.
  return message_->has_type() ? static_cast<int>(message_->type()) : -1;
}

void MessageBodyContent::setText(const std::string& text) {
  // Storing an empty string still marks the field as present, so toString() prints an empty text.
  // The same holds for address, display name, remote path, secret key and action, but not for the
  // thumbnail strings below.
  message_.mutate()->set_text(text);
}
const std::string& MessageBodyContent::text() const {
  // The reference points into the wire message and is empty when unset; copy the string if it must
  // outlast a later change to this node.
  return message_->text();
}
void MessageBodyContent::setLatitude(double value) {
  // Stored without a range check. Zero counts as present, so a latitude of 0 is still printed,
  // though latitude() alone cannot tell it from an unset one.
  message_.mutate()->set_latitude(value);
}
double MessageBodyContent::latitude() const {
  return message_->latitude();
}
void MessageBodyContent::setLongitude(double value) {
  message_.mutate()->set_longitude(value);
}
double MessageBodyContent::longitude() const {
  return message_->longitude();
}
void MessageBodyContent::setAddress(const std::string& text) {
  message_.mutate()->set_address(text);
}
const std::string& MessageBodyContent::address() const {
  return message_->address();
}
void MessageBodyContent::setDisplayName(const std::string& text) {
  message_.mutate()->set_displayname(text);
}
const std::string& MessageBodyContent::displayName() const {
  return message_->displayname();
}
void MessageBodyContent::setRemotePath(const std::string& text) {
  message_.mutate()->set_remotepath(text);
}
const std::string& MessageBodyContent::remotePath() const {
  return message_->remotepath();
}
void MessageBodyContent::setSecretKey(const std::string& text) {
  message_.mutate()->set_secretkey(text);
}
const std::string& MessageBodyContent::secretKey() const {
  return message_->secretkey();
}
void MessageBodyContent::setFileLength(int32_t value) {
  // Zero and negative values are stored as given; the width of the type caps the length at
  // 2147483647.
  message_.mutate()->set_filelength(value);
}
int32_t MessageBodyContent::fileLength() const {
  return message_->filelength();
}
void MessageBodyContent::setAction(const std::string& text) {
  message_.mutate()->set_action(text);
}
const std::string& MessageBodyContent::action() const {
  return message_->action();
}
void MessageBodyContent::setDuration(int32_t value) {
  message_.mutate()->set_duration(value);
}
int32_t MessageBodyContent::duration() const {
  return message_->duration();
}

void MessageBodyContent::setSize(double width, double height) {
  // Clearing first makes a bad pair erase the earlier size: after setSize(640, 480), setSize(640,
  // 0) leaves no size at all and size() answers 0 by 0. A NaN side fails the comparison and has
  // the same effect.
  message_.mutate()->clear_size();
  if (width > 0 && height > 0) {
    message_.mutate()->mutable_size()->set_width(width);
    message_.mutate()->mutable_size()->set_height(height);
  }
}
MessageBodyContent::Size MessageBodyContent::size() const {
  return message_->has_size() ? sizeOf(message_->size()) : Size{};
}

void MessageBodyContent::setThumbnailRemotePath(const std::string& text) {
  // Removing the field, instead of storing an empty string, keeps it out of both the encoded
  // content and the dump. The other two thumbnail strings follow the same rule.
  message_.mutate()->clear_thumbnailremotepath();
  if (!text.empty())
    message_.mutate()->set_thumbnailremotepath(text);
}
const std::string& MessageBodyContent::thumbnailRemotePath() const {
  return message_->thumbnailremotepath();
}
void MessageBodyContent::setThumbnailSecretKey(const std::string& text) {
  message_.mutate()->clear_thumbnailsecretkey();
  if (!text.empty())
    message_.mutate()->set_thumbnailsecretkey(text);
}
const std::string& MessageBodyContent::thumbnailSecretKey() const {
  return message_->thumbnailsecretkey();
}
void MessageBodyContent::setThumbnailDisplayName(const std::string& text) {
  message_.mutate()->clear_thumbnaildisplayname();
  if (!text.empty())
    message_.mutate()->set_thumbnaildisplayname(text);
}
const std::string& MessageBodyContent::thumbnailDisplayName() const {
  return message_->thumbnaildisplayname();
}
int32_t MessageBodyContent::thumbnailFileLength() const {
  // There is no setter for this field, so a content created from a type alone answers 0; a value
  // comes from a copied wire content.
  return message_->thumbnailfilelength();
}
void MessageBodyContent::setThumbnailSize(double width, double height) {
  // Same rule as setSize(): both sides must be above 0, or an earlier thumbnail size is lost.
  message_.mutate()->clear_thumbnailsize();
  if (width > 0 && height > 0) {
    message_.mutate()->mutable_thumbnailsize()->set_width(width);
    message_.mutate()->mutable_thumbnailsize()->set_height(height);
  }
}
MessageBodyContent::Size MessageBodyContent::thumbnailSize() const {
  return message_->has_thumbnailsize() ? sizeOf(message_->thumbnailsize()) : Size{};
}

void MessageBodyContent::addParam(std::unique_ptr<KeyValue> param) {
  if (!param)
    return;
  // The protobuf list becomes the owner of the wire message. Take it before the node is moved into
  // params_, because param is null after that move.
  message_.mutate()->mutable_params()->AddAllocated(param->message_.handOver());
  params_.push_back(std::move(param));
}

const std::vector<std::unique_ptr<KeyValue>>& MessageBodyContent::params() const {
  return params_;
}

const pb::MessageBody_Content& MessageBodyContent::pbMessage() const {
  return *message_;
}

std::string MessageBodyContent::toString() const {
  const auto& m = *message_;
  // Shared by size and thumbnailsize. It prints just the sides that are present, so a received
  // size with a width alone shows no height.
  auto writeSize = [this](const char* key, const pb::MessageBody_Content_Size& size) {
    writeKey(key);
    beginObject();
    if (size.has_width()) {
      writeKey("width");
      writeValue(size.width());
    }
    if (size.has_height()) {
      writeKey("height");
      writeValue(size.height());
    }
    endObject();
  };
  beginObject();
  if (m.has_type()) {
    writeKey("contenttype");
    writeName(kContentTypeNames, m.type());
  }
  if (m.has_text()) {
    writeKey("text");
    writeValue(m.text());
  }
  if (m.has_latitude()) {
    writeKey("latitude");
    writeValue(m.latitude());
  }
  if (m.has_longitude()) {
    writeKey("longitude");
    writeValue(m.longitude());
  }
  if (m.has_address()) {
    writeKey("address");
    writeValue(m.address());
  }
  if (m.has_displayname()) {
    writeKey("displayname");
    writeValue(m.displayname());
  }
  if (m.has_remotepath()) {
    writeKey("remotepath");
    writeValue(m.remotepath());
  }
  if (m.has_secretkey()) {
    writeKey("secretkey");
    // writeSecret() is given no value, so the dump shows that a key is present without receiving
    // the key. Keep it that way when adding fields that hold keys.
    writeSecret();
  }
  if (m.has_filelength()) {
    writeKey("filelength");
    writeValue(static_cast<int64_t>(m.filelength()));
  }
  if (m.has_action()) {
    writeKey("action");
    writeValue(m.action());
  }
  // Driven by the nodes and not by the wire list, so each parameter is formatted by its own
  // toString().
  if (!params_.empty()) {
    writeKey("params");
    beginArray();
    for (const auto& param : params_)
      writeValue(param->toString());
    endArray();
  }
  if (m.has_duration()) {
    writeKey("duration");
    writeValue(static_cast<int64_t>(m.duration()));
  }
  if (m.has_size())
    writeSize("size", m.size());
  if (m.has_thumbnailremotepath()) {
    writeKey("thumbnailremotepath");
    writeValue(m.thumbnailremotepath());
  }
  if (m.has_thumbnailsecretkey()) {
    writeKey("thumbnailsecretkey");
    writeSecret();
  }
  if (m.has_thumbnaildisplayname()) {
    writeKey("thumbnaildisplayname");
    writeValue(m.thumbnaildisplayname());
  }
  if (m.has_thumbnailfilelength()) {
    writeKey("thumbnailfilelength");
    writeValue(static_cast<int64_t>(m.thumbnailfilelength()));
  }
  if (m.has_thumbnailsize())
    writeSize("thumbnailsize", m.thumbnailsize());
  endObject();
  return BaseNode::toString();
}

}  // namespace quillon::protocol
