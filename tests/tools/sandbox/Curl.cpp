/*
 * Runs one blocking HTTP request per call through libcurl and returns what arrived as a Reply. The
 * request functions differ only in the setup callback they give to perform(), which applies the
 * shared options, lets the callback attach a body, runs the transfer and frees the handles. No
 * handle outlives its call, so a request cannot inherit options or cookies from the one before.
 * The remaining functions prepare inputs or read results: form text, gzip data, signed parameter
 * lists and parsed JSON.
 */
#include "tests/tools/sandbox/Curl.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

#include "tools/sandbox/RequestSignature.h"

namespace sandbox_test {

namespace {

// A body can arrive in several pieces, so each one is appended. Returning a count other than the
// one offered would make libcurl abort the transfer.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Gets one header line at a time, including the status line and the closing blank line, which have
// no colon and are passed over. "Content-Type: image/png\r\n" is stored as "content-type" with the
// value "image/png".
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  std::string line(data, size * n);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    static_cast<std::multimap<std::string, std::string>*>(user)->emplace(name, value);
  }
  return size * n;
}

// `setup` runs after the shared options and just before the transfer. It returns a mime handle for
// perform() to free, or null when the request has none.
template <typename Setup>
Reply perform(const std::string& url, const Options& options, Setup setup) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  // Keeps libcurl from using signals for its timeouts, since tests also call this from several
  // threads at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!options.cookie.empty()) curl_easy_setopt(curl, CURLOPT_COOKIE, options.cookie.c_str());
  if (!options.range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, options.range.c_str());
  // Replaces only the verb: postRaw() with "PUT" still sends its body the way a POST does.
  if (!options.method.empty()) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  if (!options.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
  curl_slist* resolve = nullptr;
  if (!options.resolve.empty()) {
    resolve = curl_slist_append(resolve, options.resolve.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  }
  curl_mime* mime = setup(curl);
  reply.code = curl_easy_perform(curl);
  // Stays 0 when no response arrived, so a test can tell a lost connection from an HTTP error.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  // libcurl refers to the mime parts and the lists during the transfer, so they are freed only
  // after it.
  if (mime) curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  return reply;
}

}  // namespace

std::string Reply::header(const std::string& name) const {
  // The stored names are lower case, so `name` must be too. An absent header and an empty one both
  // give "".
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

rapidjson::Document parseJson(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

std::string formEncode(const Fields& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    char* ek = curl_easy_escape(nullptr, k.c_str(), static_cast<int>(k.size()));
    char* ev = curl_easy_escape(nullptr, v.c_str(), static_cast<int>(v.size()));
    if (!out.empty()) out += '&';
    out += std::string(ek) + "=" + ev;
    curl_free(ek);
    curl_free(ev);
  }
  return out;
}

Reply get(const std::string& url, const Options& options) {
  return perform(url, options, [](CURL*) -> curl_mime* { return nullptr; });
}

Reply postForm(const std::string& url, const Fields& fields, const Options& options) {
  const std::string body = formEncode(fields);
  return perform(url, options, [&](CURL* curl) -> curl_mime* {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    return nullptr;
  });
}

Reply postRaw(const std::string& url, const std::string& body, const Options& options) {
  return perform(url, options, [&](CURL* curl) -> curl_mime* {
    // The size goes first: COPYPOSTFIELDS then copies that many bytes, where it would otherwise
    // stop at the first zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.data());
    return nullptr;
  });
}

Reply postMultipart(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                    const Options& options) {
  return perform(url, options, [&](CURL* curl) -> curl_mime* {
    curl_mime* mime = curl_mime_init(curl);
    for (const auto& [k, v] : fields) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, k.c_str());
      curl_mime_data(part, v.data(), v.size());
    }
    for (const auto& f : files) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, f.name.c_str());
      curl_mime_filename(part, f.filename.c_str());
      curl_mime_type(part, f.contentType.c_str());
      curl_mime_data(part, f.data.data(), f.data.size());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    return mime;
  });
}

std::string gzip(const std::string& data) {
  z_stream zs{};
  // Adding 16 to the window bits selects a gzip wrapper instead of the zlib one.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets the single deflate() call below finish the stream; the unused
  // tail is cut off afterwards.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Fields signedFields(Fields fields, const std::string& salt, bool withChannel) {
  fields.emplace_back("app_key", "OrvantaParent");
  // The map sorts the fields by name and holds one value per name, while the returned list keeps
  // repeated fields.
  std::map<std::string, std::string> signedSet(fields.begin(), fields.end());
  fields.emplace_back("sig", sandbox::RequestSignature::sign(signedSet, salt));
  fields.emplace_back("sys", "ios");
  if (withChannel) fields.emplace_back("channel", "100000");
  fields.emplace_back("uuid", "0C2F5D2A-1111-2222-3333-444455556666");
  fields.emplace_back("ver", "1.0.0");
  return fields;
}

}  // namespace sandbox_test
