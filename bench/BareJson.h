#pragma once
// The bare RapidJSON floor that mapping benchmarks compare against: the
// parse flags matching the platform's JSON reader, a DOM parsed into one
// reused pool, and a plain string field filled from an object member.

#include <rapidjson/document.h>

#include <string>
#include <vector>

namespace bench {

constexpr unsigned kBareParseFlags = rapidjson::kParseFullPrecisionFlag |
                                     rapidjson::kParseValidateEncodingFlag |
                                     rapidjson::kParseIterativeFlag;

// Parses into a fresh document on one pool buffer kept for every run, so the
// floor pays no page faults for its DOM.
class PooledDom {
 public:
  template <class Use>
  void parse(const std::string& text, Use&& use) {
    pool_.Clear();
    rapidjson::Document d(&pool_);
    d.Parse<kBareParseFlags>(text.data(), text.size());
    use(static_cast<const rapidjson::Document&>(d));
  }

 private:
  std::vector<char> buffer_ = std::vector<char>(1 << 20);
  rapidjson::MemoryPoolAllocator<> pool_{buffer_.data(), buffer_.size()};
};

inline void fill(std::string& field, const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it != object.MemberEnd() && it->value.IsString())
    field.assign(it->value.GetString(), it->value.GetStringLength());
}

}  // namespace bench
