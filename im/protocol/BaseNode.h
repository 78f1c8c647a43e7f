#pragma once
// Common base of the protocol nodes: a one-line text dump of the fields that
// are present ("{ key : value, key : [ a, b ] }"), used for the protocol log.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "im/protocol/PbForward.h"

namespace quillon::protocol {

class BaseNode {
 public:
  // What a secret (token, key, share secret) prints as in a dump.
  static constexpr const char* kMaskedSecret = "***";

  virtual ~BaseNode();

  // Subclasses write their fields, then return BaseNode::toString(), which
  // takes the buffer and leaves it empty, so a node can be dumped again.
  virtual std::string toString() const;
  // Makes toString()'s text later, possibly on another thread, from a copy
  // of the fields taken now, so a log that writes on a thread of its own
  // dumps there (LogHandler::handleLogLater). By default the text is made
  // now.
  virtual std::function<std::string()> laterText() const;

 protected:
  BaseNode();
  // A copy starts with an empty buffer; the buffer is never copied.
  BaseNode(const BaseNode&);
  BaseNode& operator=(const BaseNode&);

  void beginObject() const;
  void endObject() const;
  void beginArray() const;
  void endArray() const;
  void writeKey(std::string_view name) const;
  void writeValue(std::string_view text) const;
  void writeValue(const char* name) const;
  void writeValue(const std::string& text) const { writeValue(std::string_view(text)); }
  void writeValue(double value) const;
  void writeValue(int64_t value) const;
  void writeValue(uint64_t value) const;
  void writeValue(bool value) const;
  // Writes the masked form, never the secret itself.
  void writeSecret() const;
  // Writes names[value], or the number when the value has no name.
  void writeName(std::span<const char* const> names, int64_t value) const;
  // Writes the full text form of a wire identity.
  void writeIdentity(const pb::JID& jid) const;
  // Removes a final ", " so no separator precedes a closing bracket.
  void trimTrailingComma() const;

 private:
  mutable std::string buffer_;
};

}  // namespace quillon::protocol
