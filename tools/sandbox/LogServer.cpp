/*
 * Takes log uploads over HTTP and keeps them in memory for tests to read back. The crash channel
 * takes signed forms, while other channels take gzip JSON, stored both as whole batches and as
 * single records. Every check comes before the storing, so a refused request leaves these lists
 * unchanged. One mutex guards the lists and the salt.
 */
#include "tools/sandbox/LogServer.h"

#include <httplib.h>
#include <zlib.h>

#include "tools/sandbox/Json.h"
#include "tools/sandbox/RequestSignature.h"

namespace sandbox {

namespace {

bool gunzip(const std::string& in, std::string& out) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  char buf[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Input that ends too early lands here as well: inflate then reports that it can make no
    // progress, so the loop cannot spin. `out` may already hold part of the text.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return false;
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return true;
}

std::string bad(const std::string& message) {
  return R"({"result":"error","message":")" + json::escape(message) + "\"}";
}

}  // namespace

LogServer::LogServer(std::string salt, std::string appKey)
    : SandboxServer("log"), salt_(std::move(salt)), appKey_(std::move(appKey)) {}

// Stops while the members that route() uses still exist; by the time the base destructor runs they
// are gone.
LogServer::~LogServer() { stop(); }

std::string LogServer::channelPath(const std::string& channel) {
  // The fixed `_l` and `_type` values are the ones route() insists on, so the two must change
  // together. The channel goes in without URL encoding.
  return "log?_c=" + channel + "&_l=alert&_type=2";
}

void LogServer::setSalt(const std::string& salt) {
  std::lock_guard lock(mutex_);
  salt_ = salt;
}

std::vector<std::string> LogServer::batches(const std::string& channel) const {
  std::lock_guard lock(mutex_);
  auto it = batches_.find(channel);
  // An unknown channel reads as an empty list, and the lookup adds no entry for it.
  return it == batches_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> LogServer::records(const std::string& channel) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(channel);
  return it == records_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::map<std::string, std::string>> LogServer::crashForms() const {
  std::lock_guard lock(mutex_);
  return crashForms_;
}

// The salt and app key stay as they are.
void LogServer::reset() {
  SandboxServer::reset();
  std::lock_guard lock(mutex_);
  batches_.clear();
  records_.clear();
  crashForms_.clear();
}

void LogServer::route(const RecordedRequest& rec, const httplib::Request&, httplib::Response& res) {
  auto q = [&](const char* k) {
    auto it = rec.queryParams.find(k);
    return it == rec.queryParams.end() ? std::string() : it->second;
  };
  if (rec.path != "/log") {
    sendJson(res, bad("not found"), 404);
    return;
  }
  const std::string channel = q("_c");
  if (channel.empty() || q("_l") != "alert" || q("_type") != "2") {
    sendJson(res, bad("unknown channel"), 400);
    return;
  }
  if (rec.method != "POST") {
    sendJson(res, bad("POST only"), 405);
    return;
  }

  if (channel == kCrashChannel) {
    std::string salt;
    {
      std::lock_guard lock(mutex_);
      // Copied so that the signature is checked without holding the lock; a later setSalt() counts
      // from the next crash upload.
      salt = salt_;
    }
    auto key = rec.form.find("app_key");
    if (key == rec.form.end() || key->second != appKey_ ||
        !RequestSignature::verify(rec.form, salt, {"sys", "channel", "uuid", "ver"})) {
      // Not 200, so the client keeps the record for a later round.
      sendJson(res, AppApiServer::kSignatureFailure, 403);
      return;
    }
    std::map<std::string, std::string> form;
    for (const auto& [k, v] : rec.form) form.emplace(k, v);
    std::lock_guard lock(mutex_);
    crashForms_.push_back(std::move(form));
    sendJson(res, R"({"result":"success"})");
    return;
  }

  // httplib has already inflated a body sent with "Content-Encoding: gzip";
  // a gzip body without that header is inflated here.
  std::string text;
  const auto encoding = rec.header("content-encoding");
  // Without the header, the body must start with the gzip magic bytes 1f 8b, so plain JSON is
  // refused.
  if (encoding && encoding->find("gzip") != std::string::npos) {
    text = rec.body;
  } else if (rec.body.size() >= 2 && static_cast<unsigned char>(rec.body[0]) == 0x1f &&
             static_cast<unsigned char>(rec.body[1]) == 0x8b) {
    if (!gunzip(rec.body, text)) {
      sendJson(res, bad("damaged gzip body"), 400);
      return;
    }
  } else {
    sendJson(res, bad("body is not gzip"), 400);
    return;
  }
  rapidjson::Document doc;
  // A bare number, string or null parses as JSON but is no batch.
  if (!json::parse(text, doc) || !(doc.IsArray() || doc.IsObject())) {
    sendJson(res, bad("body is not a JSON batch"), 400);
    return;
  }
  // Both lists change under one lock. Posting [{"a":1},{"a":2}] adds one batch and two records, a
  // single object adds one of each, and an empty array adds a batch without records.
  std::lock_guard lock(mutex_);
  batches_[channel].push_back(text);
  auto& list = records_[channel];
  if (doc.IsArray())
    for (const auto& r : doc.GetArray()) list.push_back(json::write(r));
  else
    list.push_back(json::write(doc));
  sendJson(res, R"({"result":"success"})");
}

}  // namespace sandbox
