/*
 * Merges a request's parameters into one multimap, looks up and checks single values, and builds
 * the JSON error reply.
 */
#include "tools/sandbox/ApiReplies.h"

#include <algorithm>
#include <cctype>

#include "tools/sandbox/Json.h"

namespace sandbox::api {

Fields requestFields(const RecordedRequest& rec) {
  Fields fields = rec.queryParams;
  // An equal key goes in after those already there, so a query value stays ahead of a form value.
  for (const auto& kv : rec.form) fields.insert(kv);
  return fields;
}

std::string field(const Fields& fields, const std::string& name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : it->second;
}

bool validMobile(const std::string& s) {
  return s.size() == 11 && s[0] >= '1' && s[0] <= '9' &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string error(const std::string& message) {
  return R"({"result":"error","message":")" + json::escape(message) + "\"}";
}

}  // namespace sandbox::api
