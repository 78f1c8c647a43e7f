#pragma once
// Selectors: method names interned once per process, so a selector is a
// stable pointer that compares and hashes by identity. The null selector is
// nullptr.

#include <string>
#include <string_view>

namespace objc {

class Selector {
 public:
  const std::string& name() const { return name_; }

 private:
  friend class SelectorTable;
  explicit Selector(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

using SEL = const Selector*;

// The selector of a name (sel_registerName); an empty name gives nullptr.
SEL sel_registerName(std::string_view name);
// The name of a selector; "" for the null selector.
const std::string& sel_getName(SEL sel);

}  // namespace objc
