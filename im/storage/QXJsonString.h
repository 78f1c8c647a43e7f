#pragma once
// A text marked as JSON, so that it is stored and sent as the JSON-string
// kind of an attribute value.

#include <string>

namespace quillon {

class QXJsonString {
 public:
  explicit QXJsonString(const std::string& json) : str_(json) {}
  virtual ~QXJsonString();

  const std::string& str() const { return str_; }

 private:
  std::string str_;
};

}  // namespace quillon
