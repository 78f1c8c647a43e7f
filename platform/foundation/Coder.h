#pragma once
// Keyed coding of objects (NSCoder / NSCoding). An object that can be
// archived derives from ns::Object and ns::Coding, writes its state into a
// Coder by key and reads it back from one; KeyedArchiver makes the instance
// from the class name registered with KeyedArchiver::registerClass.

#include <string_view>
#include <utility>

#include "platform/foundation/Value.h"

namespace ns {

class Coder {
 public:
  Coder() = default;
  // A coder holding the entries of a dictionary (anything else gives none).
  explicit Coder(Value entries) {
    if (entries.isDictionary())
      entries_ = std::move(entries);
  }

  // encodeObject:forKey: — numbers keep their C type; nil stores nothing.
  void encodeValue(const Value& value, std::string_view key) { entries_.set(key, value); }
  // decodeObjectForKey: — nil when the key was not encoded.
  const Value& decodeValue(std::string_view key) const { return entries_[key]; }
  bool containsValue(std::string_view key) const { return entries_.contains(key); }
  // Every entry, keys in byte order.
  const Value& entries() const { return entries_; }

 private:
  Value entries_ = Value::dict();
};

class Coding {
 public:
  virtual ~Coding() = default;
  virtual void encodeWithCoder(Coder& coder) const = 0;
  // Fills the new instance; answering false makes the decoded value nil.
  virtual bool initWithCoder(const Coder& coder) = 0;
};

}  // namespace ns
