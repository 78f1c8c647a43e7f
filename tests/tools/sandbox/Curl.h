#pragma once

#include <curl/curl.h>
#include <rapidjson/document.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Minimal libcurl calls for the sandbox tests: real HTTP against the servers,
// and their JSON replies read back.
namespace sandbox_test {

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string header(const std::string& name) const;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

struct FilePart {
  std::string name, filename, contentType, data;
};

struct Options {
  std::vector<std::string> headers;  // "Name: value"
  std::string cookie;                // "a=1; b=2"
  std::string range;                 // "0-99"
  std::string method;                // a custom method ("PUT") for the request
  std::string caFile;                // PEM file of the authorities to trust ("": the system's)
  std::string resolve;               // "host:port:address", libcurl's resolve entry
  long timeoutMs = 5000;
};

Reply get(const std::string& url, const Options& options = {});
Reply postForm(const std::string& url, const Fields& fields, const Options& options = {});
Reply postRaw(const std::string& url, const std::string& body, const Options& options = {});
Reply postMultipart(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                    const Options& options = {});

std::string formEncode(const Fields& fields);
// `text` read as JSON; HasParseError() is set on a malformed one.
rapidjson::Document parseJson(const std::string& text);
std::string gzip(const std::string& data);

// The app's common parameters: the caller's fields plus "app_key", "sig" over
// them, then the unsigned "sys", "channel", "uuid", "ver".
Fields signedFields(Fields fields, const std::string& salt, bool withChannel = true);

}  // namespace sandbox_test
