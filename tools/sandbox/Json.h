#pragma once

#include <map>
#include <string>

#include <rapidjson/document.h>

namespace sandbox::json {

bool parse(const std::string& text, rapidjson::Document& doc);
bool parseFile(const std::string& path, rapidjson::Document& doc, std::string* error = nullptr);
std::string write(const rapidjson::Value& value);
// Replaces "${name}" in every string of `value` with vars[name].
void substitute(rapidjson::Value& value, rapidjson::Document::AllocatorType& alloc,
                const std::map<std::string, std::string>& vars);
// Member as text: strings as they are, numbers in decimal, booleans "true"/"false".
std::string text(const rapidjson::Value& obj, const char* key);
// Member read as a 64-bit integer (a number, or a numeric text); `fallback` otherwise.
long long integer(const rapidjson::Value& obj, const char* key, long long fallback = 0);
std::string escape(const std::string& s);  // JSON string body without quotes

}  // namespace sandbox::json
