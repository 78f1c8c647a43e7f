#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

// One part of a multipart request body.
struct RecordedPart {
  std::string name;
  std::string filename;  // empty for plain form fields
  std::string contentType;
  std::string content;
};

// What a sandbox server saw of one request, kept for tests to assert on.
struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw query text, without "?"
  std::multimap<std::string, std::string> queryParams;
  std::multimap<std::string, std::string> form;  // url-encoded body fields and multipart text fields
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::map<std::string, std::string> cookies;
  std::vector<RecordedPart> parts;  // multipart parts, by field name (arrival order within a name)
  std::string body;                 // body as received (decoded when it came gzip-encoded)
  int status = 0;                   // status the server answered; 0 when the connection was dropped
  bool dropped = false;

  // First value of a query or form field; nullopt when absent.
  std::optional<std::string> param(const std::string& name) const;
  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
  std::optional<std::string> cookie(const std::string& name) const;
};

// Thread-safe record of every request a server answered.
class RequestLog {
 public:
  void add(RecordedRequest request);
  std::vector<RecordedRequest> all() const;
  std::vector<RecordedRequest> forPath(const std::string& path) const;
  std::optional<RecordedRequest> last(const std::string& path = {}) const;
  std::size_t size() const;
  std::size_t count(const std::string& path) const;
  void clear();
  // Blocks until at least `n` requests (for `path`, or any when empty) were recorded.
  bool waitForCount(std::size_t n, const std::string& path = {},
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::vector<RecordedRequest> requests_;
};

// Paths are compared with a leading "/"; callers may leave it out.
std::string normalizePath(const std::string& path);
// ASCII lower case, as header names are recorded.
std::string toLower(std::string s);
// "%XX" escapes decoded (a malformed one is kept as it is); "+" becomes a
// space only in form and query text, not in path segments.
std::string percentDecode(const std::string& in, bool plusIsSpace);

}  // namespace sandbox
