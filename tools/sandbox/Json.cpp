/*
 * Helpers over RapidJSON for parsing, writing, filling in placeholders and reading members
 * leniently. The member readers answer a missing or unfit member with an empty string or the
 * caller's fallback, so no type check is needed first. Nothing is kept between calls.
 */
#include "tools/sandbox/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sandbox::json {

bool parse(const std::string& text, rapidjson::Document& doc) {
  doc.Parse(text.c_str(), text.size());
  return !doc.HasParseError();
}

bool parseFile(const std::string& path, rapidjson::Document& doc, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError()) {
    if (error)
      *error = path + ": " + rapidjson::GetParseError_En(doc.GetParseError()) + " at offset " +
               std::to_string(doc.GetErrorOffset());
    return false;
  }
  return true;
}

std::string write(const rapidjson::Value& value) {
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
  value.Accept(writer);
  return std::string(buf.GetString(), buf.GetSize());
}

void substitute(rapidjson::Value& value, rapidjson::Document::AllocatorType& alloc,
                const std::map<std::string, std::string>& vars) {
  if (value.IsString()) {
    std::string s(value.GetString(), value.GetStringLength());
    if (s.find("${") == std::string::npos) return;
    // Names are taken in map order, and inserted text is still open to later names. With a =
    // "${b}" and b = "1", "${a}" ends as "1"; with a = "1" and b = "${a}", "${b}" ends as "${a}".
    for (const auto& [name, replacement] : vars) {
      const std::string token = "${" + name + "}";
      // The search resumes behind the inserted text, so a replacement containing its own token
      // cannot loop forever.
      for (std::size_t pos = s.find(token); pos != std::string::npos;
           pos = s.find(token, pos + replacement.size()))
        s.replace(pos, token.size(), replacement);
    }
    // Copied into `alloc`, since `s` ends with this block.
    value.SetString(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), alloc);
  } else if (value.IsArray()) {
    for (auto& v : value.GetArray()) substitute(v, alloc, vars);
  } else if (value.IsObject()) {
    for (auto& m : value.GetObject()) substitute(m.value, alloc, vars);
  }
}

std::string text(const rapidjson::Value& obj, const char* key) {
  if (!obj.IsObject()) return {};
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return {};
  const auto& v = it->value;
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  if (v.IsInt64()) return std::to_string(v.GetInt64());
  // Reached only by integers above the signed 64-bit range.
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  if (v.IsDouble()) {
    char buf[64];
    // Keeps six significant digits: 1234567.5 becomes "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%g", v.GetDouble());
    return buf;
  }
  if (v.IsBool()) return v.GetBool() ? "true" : "false";
  return {};
}

long long integer(const rapidjson::Value& obj, const char* key, long long fallback) {
  if (!obj.IsObject()) return fallback;
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return fallback;
  if (it->value.IsInt64()) return it->value.GetInt64();
  if (it->value.IsString()) {
    const char* s = it->value.GetString();
    char* end = nullptr;
    const long long n = std::strtoll(s, &end, 10);
    // The whole text must be a number: "42" gives 42, while "42x" and "" give the fallback.
    if (end != s && *end == '\0') return n;
  }
  return fallback;
}

std::string escape(const std::string& s) {
  // The value only refers to the bytes of `s`, which outlives it.
  rapidjson::Value v(rapidjson::StringRef(s.data(), s.size()));
  std::string quoted = write(v);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace sandbox::json
