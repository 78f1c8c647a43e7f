/*
 * Builds the pieces of an HTTP request: header lookup and replacement, percent-encoded form text
 * and the parts of a multipart form. Lookup and replacement share one case-insensitive comparison
 * over a plain list of headers. Names and values are escaped separately before joining, so a "&"
 * or "=" inside them can't be taken for a separator.
 */
#include "platform/foundation/HttpRequest.h"

#include <algorithm>
#include <cctype>

namespace ns {

bool iequals(std::string_view a, std::string_view b) {
  // The size check comes first because std::equal would otherwise read past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name))
      return v;
  }
  return std::nullopt;
}

std::string formEscape(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so bytes from 0x80 up give table indexes 0 to 15: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string formURLEncode(const FormFields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Even an empty name and value leave "=", so `out` is empty only before the first field.
    if (!out.empty())
      out += '&';
    out += formEscape(k);
    out += '=';
    out += formEscape(v);
  }
  return out;
}

void MultipartForm::addField(std::string name, std::string value) {
  parts.push_back(MultipartPart{std::move(name), {}, {}, std::move(value), {}});
}

void MultipartForm::addData(std::string name,
                            Data data,
                            std::string filename,
                            std::string contentType) {
  parts.push_back(MultipartPart{
      std::move(name), std::move(filename), std::move(contentType), std::move(data), {}});
}

void MultipartForm::addFile(std::string name,
                            std::string path,
                            std::string filename,
                            std::string contentType) {
  if (filename.empty()) {
    // Must run before `path` is moved below; "/tmp/a.txt" gives "a.txt".
    auto slash = path.rfind('/');
    filename = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  parts.push_back(MultipartPart{
      std::move(name), std::move(filename), std::move(contentType), {}, std::move(path)});
}

void HttpRequest::setHeader(const std::string& name, std::string value) {
  // Drops every match, so duplicates collapse into one header, which moves to the end.
  std::erase_if(headers, [&](const auto& h) { return iequals(h.first, name); });
  headers.emplace_back(name, std::move(value));
}

}  // namespace ns
