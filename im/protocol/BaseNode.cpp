/*
 * Builds a one-line dump by appending to a single mutable buffer. Each value and closing bracket
 * is followed by a comma and a space, which the next close or toString() cuts off again. Const
 * methods change the buffer, so two threads must not dump the same node at once.
 */
#include "im/protocol/BaseNode.h"

#include <charconv>

#include "im/protocol/JID.h"

namespace quillon::protocol {

BaseNode::BaseNode() = default;
BaseNode::~BaseNode() = default;
BaseNode::BaseNode(const BaseNode&) {}
BaseNode& BaseNode::operator=(const BaseNode&) {
  return *this;
}

std::string BaseNode::toString() const {
  trimTrailingComma();
  std::string result;
  result.swap(buffer_);
  return result;
}

std::function<std::string()> BaseNode::laterText() const {
  // The virtual toString() runs now, so the closure holds finished text and does not need the node
  // to live on.
  return [text = toString()] { return text; };
}

void BaseNode::beginObject() const {
  buffer_ += "{ ";
}

void BaseNode::endObject() const {
  trimTrailingComma();
  buffer_ += " }, ";
}

void BaseNode::beginArray() const {
  buffer_ += "[ ";
}

void BaseNode::endArray() const {
  trimTrailingComma();
  buffer_ += " ], ";
}

void BaseNode::writeKey(std::string_view name) const {
  buffer_ += name;
  buffer_ += " : ";
}

void BaseNode::writeValue(std::string_view text) const {
  buffer_ += text;
  buffer_ += ", ";
}

// Without this overload a string literal would pick the bool one, a standard conversion, ahead of
// string_view.
void BaseNode::writeValue(const char* name) const {
  writeValue(std::string_view(name));
}

void BaseNode::writeValue(double value) const {
  // General notation, six significant digits, independent of the locale.
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  writeValue(std::string_view(text, ec == std::errc() ? end - text : 0));
}

void BaseNode::writeValue(int64_t value) const {
  writeValue(std::string_view(std::to_string(value)));
}

void BaseNode::writeValue(uint64_t value) const {
  writeValue(std::string_view(std::to_string(value)));
}

void BaseNode::writeValue(bool value) const {
  writeValue(value ? "true" : "false");
}

void BaseNode::writeSecret() const {
  writeValue(kMaskedSecret);
}

void BaseNode::writeName(std::span<const char* const> names, int64_t value) const {
  // With three names, 2 prints the third name, while 3 or -1 prints as a number.
  if (value >= 0 && static_cast<uint64_t>(value) < names.size()) {
    writeValue(names[static_cast<size_t>(value)]);
  } else {
    writeValue(value);
  }
}

void BaseNode::writeIdentity(const pb::JID& jid) const {
  writeValue(JID::textOf(jid));
}

void BaseNode::trimTrailingComma() const {
  const size_t n = buffer_.size();
  // "{ id : 7, " becomes "{ id : 7", while a bare "{ " is left as it is.
  if (n >= 3 && buffer_[n - 2] == ',')
    buffer_.resize(n - 2);
}

}  // namespace quillon::protocol
