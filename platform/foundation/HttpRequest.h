#pragma once
// An HTTP request for HttpSession (NSURLRequest plus the form helpers the
// HTTP client package builds on): method, URL, headers, a raw body, or form
// fields (x-www-form-urlencoded: in the query for GET/HEAD/DELETE, in the
// body otherwise), or a multipart form.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"

namespace ns {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using FormFields = std::vector<std::pair<std::string, std::string>>;

// ASCII case-insensitive equality (header names, methods).
bool iequals(std::string_view a, std::string_view b);

// Case-insensitive lookup of the first header named `name`.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

// Percent-encodes a form field name or value: everything but ASCII letters,
// digits and "-._~" becomes %XX of its UTF-8 bytes (a blank is %20).
std::string formEscape(std::string_view text);
// "k1=v1&k2=v2" in the order given.
std::string formURLEncode(const FormFields& fields);

// One part of a multipart/form-data body. A part without file name is a
// plain field; a part with `filePath` streams its bytes from that file.
struct MultipartPart {
  std::string name;
  std::string filename;
  std::string contentType;  // empty: none for fields, application/octet-stream for files
  Data data;
  std::string filePath;
};

struct MultipartForm {
  std::vector<MultipartPart> parts;

  void addField(std::string name, std::string value);
  void addData(std::string name, Data data, std::string filename, std::string contentType);
  // `filename` empty: the file's own name.
  void addFile(std::string name,
               std::string path,
               std::string filename = {},
               std::string contentType = {});
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  Data body;
  FormFields formFields;
  std::optional<MultipartForm> multipart;
  // Seconds without any traffic before the request fails as timed out;
  // 0 or less uses the session's default.
  double timeoutInterval = 0;
  // Empty: the session's default user agent (a "User-Agent" header wins over both).
  std::string userAgent;
  // Off: no cookies sent from, nor stored into, the session's cookie store.
  bool handleCookies = true;

  HttpRequest() = default;
  HttpRequest(std::string method, std::string url)
      : method(std::move(method)), url(std::move(url)) {}

  // Sets a header, replacing any of the same name (case-insensitive).
  void setHeader(const std::string& name, std::string value);
  std::optional<std::string> header(std::string_view name) const {
    return findHeader(headers, name);
  }
};

}  // namespace ns
