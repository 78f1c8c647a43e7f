/*
 * Answers the HTTP side of the IM service from the shared ImModel. route() first waits in
 * holdIfAsked() if a hold was set for the path, then splits the target, picks a handler by segment
 * count, names and method, and checks the bearer token where the resource needs one. Handlers get
 * a Call, which bundles the request, the response and the token's user, and write their JSON
 * answer or failure through it; file downloads write their bytes directly. The hold counters and
 * the sync server's address are kept here, each under its own mutex.
 */
#include "tools/sandbox/ImRestServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "tools/sandbox/DemoImage.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace {

// The raw target's path split at "/" and decoded; a trailing "/" gives a
// last empty segment.
std::vector<std::string> segmentsOf(const std::string& target) {
  std::string path = target.substr(0, target.find('?'));
  std::vector<std::string> out;
  std::size_t pos = path.empty() || path[0] != '/' ? 0 : 1;
  // The <= lets the loop run once more after a final slash: /a/b/ gives a, b and an empty segment,
  // and an empty path gives a single empty one.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    // Decoding follows the split, so an encoded slash stays inside its segment: /a%2Fb/c gives a/b
    // and c.
    out.push_back(percentDecode(path.substr(pos, slash - pos), false));
    pos = slash + 1;
  }
  return out;
}

std::string q(const std::string& s) { return "\"" + json::escape(s) + "\""; }

std::string boolText(bool b) { return b ? "true" : "false"; }

std::string names(const std::vector<std::string>& list) {
  std::string out = "[";
  // A length above 1 means that an element already follows the bracket, so commas go between
  // elements only; page() and joinedGroups() use the same test.
  for (const std::string& n : list) out += (out.size() > 1 ? "," : "") + q(n);
  return out + "]";
}

// Applied to registrations; names from the seed do not pass here. The lambda takes unsigned char
// because std::isalnum is undefined for negative char values.
bool validUserName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  });
}

// The pointer leads into `rec` and is good only while the request lives. Among parts of the same
// name the first wins; null means there is none.
const RecordedPart* partNamed(const RecordedRequest& rec, const std::string& name) {
  for (const RecordedPart& p : rec.parts)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

// Lives for one route() call and holds references to its request and response, so it must not be
// kept beyond it. `user` is empty until a token has been accepted.
struct ImRestServer::Call {
  const RecordedRequest& rec;
  httplib::Response& res;
  std::string user;  // of the bearer token, once authorised

  void answer(const std::string& body, int status = 200) { sendJson(res, body, status); }
  void fail(int status, const std::string& code, const std::string& description) {
    answer("{\"error\":" + q(code) + ",\"error_description\":" + q(description) + "}", status);
  }
  bool is(const char* method) const { return rec.method == method; }
  std::string query(const std::string& name) const { return rec.param(name).value_or(""); }

  // Reads the body as a JSON object; a 400 otherwise.
  bool body(rapidjson::Document& doc) {
    if (!json::parse(rec.body, doc) || !doc.IsObject()) {
      fail(400, "illegal_argument", "the request body is not a JSON object");
      return false;
    }
    return true;
  }
};

ImRestServer::ImRestServer(std::shared_ptr<ImModel> model)
    : SandboxServer("IM REST"), model_(std::move(model)) {}

// Wakes waiting requests, which could otherwise stay in holdIfAsked() for up to kMaxHold.
ImRestServer::~ImRestServer() { releaseHeld(); }

void ImRestServer::holdRequests(const std::string& path, int count) {
  std::lock_guard lock(holdMu_);
  // Counts add up per path: holding 2 and then 1 more stops the next three requests. Zero or less
  // is ignored, which keeps the entries positive for the countdown in holdIfAsked().
  if (count > 0) holds_[path] += count;
}

std::size_t ImRestServer::heldCount() const {
  std::lock_guard lock(holdMu_);
  return held_;
}

void ImRestServer::releaseHeld() {
  {
    std::lock_guard lock(holdMu_);
    holds_.clear();
    // The changed number is what ends the waits; a plain flag would have to be lowered again
    // before the next hold. Clearing holds_ also cancels holds that no request has used yet.
    ++releases_;
  }
  holdCv_.notify_all();
}

void ImRestServer::holdIfAsked(const std::string& path) {
  std::unique_lock lock(holdMu_);
  const auto it = holds_.find(path);
  if (it == holds_.end()) return;
  if (--it->second == 0) holds_.erase(it);
  // Read under the lock, so a release after this point cannot be missed, while earlier ones do not
  // count for this request.
  const uint64_t release = releases_;
  ++held_;
  // The lock is given up during the wait, so other requests and releaseHeld() can go on. A timeout
  // is not reported: the request is then answered as usual.
  holdCv_.wait_for(lock, kMaxHold, [&] { return releases_ != release; });
  --held_;
}

void ImRestServer::setSyncAddress(const std::string& host, int port) {
  std::lock_guard lock(syncMu_);
  syncHost_ = host;
  syncPort_ = port;
}

std::string ImRestServer::serverListUrl() const { return baseUrl() + "quillon/server.json"; }

// Turns the key's first # into the slash at which route() splits: org#app becomes org/app. A key
// without one is used as it is.
std::string ImRestServer::appBase(const std::string& appKey) const {
  std::string path = appKey;
  if (const auto hash = path.find('#'); hash != std::string::npos) path[hash] = '/';
  return baseUrl() + path;
}

void ImRestServer::reset() {
  // Held requests are let go first, or they could keep waiting through the reset. The model is
  // shared, so its other users see the reset state too.
  releaseHeld();
  SandboxServer::reset();
  model_->reset();
}

void ImRestServer::configure(httplib::Server& server) {
  // Room for the multipart framing around a file of the largest size.
  server.set_payload_max_length(kMaxUpload + 64 * 1024);
}

void ImRestServer::route(const RecordedRequest& rec, const httplib::Request& req,
                         httplib::Response& res) {
  // Comes before the model is read, so a held request is answered, and its token checked, by the
  // state at release time. The method plays no part in the hold.
  holdIfAsked(rec.path);
  Call call{rec, res, {}};
  const std::vector<std::string> s = segmentsOf(req.target);
  const std::size_t n = s.size();
  // Writes the 401 itself, so a false result means that the response is complete; the routes below
  // then return void() and add nothing. It must succeed before call.user is read.
  auto authorised = [&] {
    const std::string header = rec.header("authorization").value_or("");
    const std::string prefix = "Bearer ";
    std::optional<std::string> user;
    if (header.rfind(prefix, 0) == 0) user = model_->userOfToken(header.substr(prefix.size()));
    if (!user) {
      call.fail(401, "unauthorized",
                header.empty() ? "no bearer token" : "the token is unknown or expired");
      return false;
    }
    call.user = *user;
    return true;
  };
  // The user named in the path must be the token's user.
  auto self = [&](const std::string& name) {
    // The order matters: call.user is set by authorised(), and a missing token must give 401
    // rather than 403.
    if (!authorised()) return false;
    if (name != call.user) {
      call.fail(403, "forbidden_op", "the token belongs to another user");
      return false;
    }
    return true;
  };

  // These paths carry no app key, so they come before the segment check, which would refuse the
  // two segments of quillon/server.json. The archive upload needs a token, the server list and
  // device logs do not. A path that fits none of them goes on to the checks below.
  if (n >= 2 && s[0] == "quillon") {
    if (n == 2 && s[1] == "server.json" && call.is("GET")) return serverList(call);
    if (n == 3 && s[1] == "logger" && s[2] == "chatfiles" && call.is("POST"))
      return authorised() ? loggerArchive(call) : void();
    if (n == 3 && s[1] == "logger" && s[2] == "devicelogs" && call.is("POST"))
      return deviceLog(call);
  }
  if (n < 3) return call.fail(404, "service_resource_not_found", "no such resource");
  const std::string appKey = s[0] + "#" + s[1];
  // Checked ahead of the token, so an unknown application gives 404 even without one.
  if (!model_->hasAppKey(appKey))
    return call.fail(404, "organization_application_not_found",
                     "no application " + s[0] + "/" + s[1]);
  const std::string& r = s[2];
  if (n == 3 && r == "token" && call.is("POST")) return token(call);
  if (n == 3 && r == "users" && call.is("POST")) return registerUser(call);
  if (n == 3 && r == "devices" && call.is("POST")) return device(call);
  if (r == "users" && n >= 4) {
    const std::string& name = s[3];
    if (n == 4 && (call.is("GET") || call.is("PUT")))
      return self(name) ? user(call, name) : void();
    if (n == 5 && s[4] == "joined_chatgroups" && call.is("GET"))
      return self(name) ? joinedGroups(call, name) : void();
    // A trailing slash makes a sixth, empty segment, so rosters/ works like rosters.
    if ((n == 5 || (n == 6 && s[5].empty())) && s[4] == "rosters" && call.is("GET"))
      return self(name) ? roster(call, name) : void();
    if (n == 6 && s[4] == "blocks" && s[5] == "users" && call.is("GET"))
      return self(name) ? blacklist(call, name) : void();
  }
  if (r == "chatfiles") {
    if (n == 3 && call.is("POST")) return authorised() ? uploadFile(call, appKey) : void();
    if (n == 4 && call.is("GET")) return authorised() ? downloadFile(call, s[3]) : void();
  }
  if (call.is("GET")) {
    if (n == 3 && r == "publicchatgroups") return authorised() ? publicGroups(call) : void();
    if (n == 3 && r == "chatrooms") return authorised() ? chatroomList(call, appKey) : void();
    if (n == 4 && r == "chatgroups") return authorised() ? groupDetails(call, s[3], false) : void();
    if (n == 4 && r == "chatrooms") return authorised() ? groupDetails(call, s[3], true) : void();
    if (n == 6 && r == "chatgroups" && s[4] == "blocks" && s[5] == "users")
      return authorised() ? groupBans(call, s[3]) : void();
  }
  // A known resource asked for with another method ends here too, as a 404.
  call.fail(404, "service_resource_not_found", "no such resource");
}

// ---- server list and logs ----

void ImRestServer::serverList(Call& call) {
  const std::string appKey = call.query("app_key");
  if (appKey.empty()) return call.fail(400, "illegal_argument", "app_key is missing");
  if (!model_->hasAppKey(appKey))
    return call.fail(404, "organization_application_not_found", "unknown app key");
  std::string syncHost;
  int syncPort;
  {
    // Copied out so that syncMu_ is not held while the answer is built; host and port are read
    // together and so belong to the same setSyncAddress() call.
    std::lock_guard lock(syncMu_);
    syncHost = syncHost_;
    syncPort = syncPort_;
  }
  // The client uses no port of the REST and resolver lists: the address holds it.
  const std::string rest = "{\"protocol\":" + q(tls() ? "https" : "http") + ",\"ip\":" +
                           q(host() + ":" + std::to_string(port())) + "}";
  // Clock milliseconds become seconds before the validity is added: 5000 ms and a validity of 60
  // would give 65.
  const int64_t validBefore = dispatch::Clock::wallMillis() / 1000 + kListValiditySeconds;
  call.answer("{\"deploy_name\":\"sandbox\",\"file_version\":\"1\",\"gcm_enabled\":\"false\","
              "\"valid_before\":" + q(std::to_string(validBefore)) +
              ",\"resolver\":{\"hosts\":[" + rest + "]},\"rest\":{\"hosts\":[" + rest +
              "]},\"msync-im\":{\"hosts\":[{\"protocol\":\"tcp\",\"ip\":" + q(syncHost) +
              ",\"port\":" + q(std::to_string(syncPort)) + "}]}}");
}

void ImRestServer::loggerArchive(Call& call) {
  const RecordedPart* file = partNamed(call.rec, "file");
  if (file == nullptr) return call.fail(400, "illegal_argument", "multipart part \"file\" is missing");
  const std::string uuid = model_->addLogArchive(file->content);
  call.answer("{\"entities\":[{\"uuid\":" + q(uuid) + ",\"type\":\"chatfile\"}]}");
}

void ImRestServer::deviceLog(Call& call) {
  rapidjson::Document doc;
  if (!call.body(doc)) return;
  // The parsed document is written out again, so what the model keeps is well-formed JSON and not
  // the raw body.
  model_->addDeviceLog(json::write(doc));
  call.answer("{\"entities\":[" + json::write(doc) + "]}");
}

// ---- token, users, devices ----

void ImRestServer::token(Call& call) {
  rapidjson::Document doc;
  if (!call.body(doc)) return;
  if (json::text(doc, "grant_type") != "password")
    return call.fail(400, "unsupported_grant_type", "only the password grant is served");
  const std::string name = json::text(doc, "username");
  switch (model_->checkPassword(name, json::text(doc, "password"))) {
    case ImLogin::kUnknownUser:
      return call.fail(404, "invalid_grant", "user " + name + " does not exist");
    case ImLogin::kWrongPassword:
      return call.fail(400, "invalid_grant", "invalid username or password");
    case ImLogin::kOk:
      break;
  }
  const std::string token = model_->issueToken(name);
  // The model counts in milliseconds, the answer in seconds: 7 days become 604800.
  call.answer("{\"access_token\":" + q(token) + ",\"expires_in\":" +
              std::to_string(ImModel::kDefaultTokenLifetimeMillis / 1000) +
              ",\"user\":{\"type\":\"user\",\"username\":" + q(name) + ",\"activated\":true}}");
}

void ImRestServer::registerUser(Call& call) {
  rapidjson::Document doc;
  if (!call.body(doc)) return;
  const std::string name = json::text(doc, "username");
  const std::string password = json::text(doc, "password");
  if (!validUserName(name) || password.empty())
    return call.fail(400, "illegal_argument", "username and password are required");
  // addUser() tests and inserts under one lock, so of two simultaneous registrations of a name
  // just one succeeds.
  if (!model_->addUser(name, password))
    return call.fail(400, "duplicate_unique_property_exists",
                     "user " + name + " exists already");
  call.answer("{\"entities\":[{\"type\":\"user\",\"username\":" + q(name) +
              ",\"activated\":true}]}");
}

void ImRestServer::user(Call& call, const std::string& name) {
  if (call.is("PUT")) {
    rapidjson::Document doc;
    if (!call.body(doc)) return;
    // The device token is stored apart from the entity, so its members leave the document before
    // updateEntity() sees it. Left in, they would become entity members and entityJson() would
    // write device_token twice. An empty text is allowed and unbinds.
    if (doc.HasMember("device_token")) {
      if (!doc["device_token"].IsString())
        return call.fail(400, "illegal_argument", "device_token is not a text");
      model_->setDeviceToken(name, json::text(doc, "device_token"), json::text(doc, "notifier_name"));
      doc.RemoveMember("device_token");
      doc.RemoveMember("notifier_name");
    }
    model_->updateEntity(name, doc);
  }
  call.answer("{\"action\":" + q(call.is("PUT") ? "put" : "get") + ",\"entities\":[" +
              model_->entityJson(name) + "]}");
}

void ImRestServer::device(Call& call) {
  rapidjson::Document doc;
  if (!call.body(doc)) return;
  std::string key = json::text(doc, "device_uuid");
  // The token serves as the key only when the device sends no uuid, so a device with a uuid stays
  // the same one when its token changes.
  if (key.empty()) key = json::text(doc, "token");
  if (key.empty()) return call.fail(400, "illegal_argument", "device_uuid or token is required");
  if (!model_->addDevice(key, json::write(doc)))
    return call.fail(400, "duplicate_unique_property_exists", "the device is registered already");
  call.answer("{\"entities\":[" + json::write(doc) + "]}");
}

// ---- chat files ----

void ImRestServer::uploadFile(Call& call, const std::string& appKey) {
  const RecordedPart* part = partNamed(call.rec, "file");
  if (part == nullptr) return call.fail(400, "illegal_argument", "multipart part \"file\" is missing");
  // configure() lets through bodies up to 64 KiB larger than kMaxUpload, so a file slightly above
  // the limit gets as far as this check and its JSON error.
  if (part->content.size() > kMaxUpload)
    return call.fail(413, "file_too_large", "files are limited to 20 MiB");
  const ImFile file = model_->addFile(part->content, part->contentType);
  // The picture is made from the uuid and not from the uploaded bytes. The uuid exists only once
  // addFile() has stored the file, hence the second call.
  model_->setThumbnail(file.uuid, DemoImage::png(file.uuid, 32, 32));
  call.answer("{\"action\":\"post\",\"uri\":" + q(appBase(appKey) + "/chatfiles") +
              ",\"entities\":[{\"uuid\":" + q(file.uuid) +
              ",\"type\":\"chatfile\",\"share-secret\":" + q(file.secret) + "}]}");
}

void ImRestServer::downloadFile(Call& call, const std::string& uuid) {
  const std::optional<ImFile> file = model_->file(uuid);
  if (!file) return call.fail(404, "file_not_found", "no file " + uuid);
  // A valid bearer token is not enough: the secret handed out at upload must come in the header. A
  // missing header reads as empty and does not match the 32 digits of an uploaded file.
  if (call.rec.header("share-secret").value_or("") != file->secret)
    return call.fail(401, "unauthorized", "the share secret does not match");
  if (call.rec.header("thumbnail").value_or("") == "true") {
    call.res.set_content(file->thumbnail, "image/png");
  } else {
    call.res.set_content(file->bytes, file->contentType.empty() ? "application/octet-stream"
                                                                : file->contentType);
  }
  call.res.status = 200;
}

// ---- groups and chatrooms ----

namespace {

// Without `detail` just id and name are written. `user` matters for shieldgroup alone, so the same
// group can read differently for two users.
std::string groupSummary(const ImGroup& g, bool detail, const std::string& user) {
  std::string out = "{\"groupid\":" + q(g.id) + ",\"groupname\":" + q(g.name);
  if (detail) {
    out += ",\"description\":" + q(g.description) + ",\"owner\":" + q(g.owner) +
           ",\"public\":" + boolText(g.isPublic) + ",\"membersonly\":" + boolText(g.membersOnly) +
           ",\"allowinvites\":" + boolText(g.allowInvites) +
           ",\"maxusers\":" + std::to_string(g.maxUsers) +
           ",\"affiliations_count\":" + std::to_string(g.members.size()) +
           ",\"shieldgroup\":" + boolText(g.blocked.count(user) > 0);
  }
  return out + "}";
}

// One page of `items` from the offset in "cursor" ("" = 0), "limit" items
// (absent or 0 = all); "cursor" in the answer when more follow.
template <class Item, class Write>
bool page(const std::vector<Item>& items, const std::string& limitText, const std::string& cursor,
          Write write, std::string& out) {
  std::size_t from = 0, limit = items.size();
  // std::stoul throws on a text that does not start with a number and on one too large; false then
  // lets the caller answer 400.
  try {
    if (!cursor.empty()) from = std::stoul(cursor);
    if (!limitText.empty()) limit = std::stoul(limitText);
  } catch (...) {
    return false;
  }
  if (limit == 0) limit = items.size();
  std::string data = "[";
  std::size_t i = from;
  // With 5 items, limit 2 and cursor 2, items 2 and 3 are written and i ends at 4, so the answer
  // has cursor 4 and count 2. The next page writes item 4 and has no cursor.
  for (; i < items.size() && i < from + limit; ++i) data += (data.size() > 1 ? "," : "") + write(items[i]);
  out = "{\"data\":" + data + "]";
  if (i < items.size()) out += ",\"cursor\":" + q(std::to_string(i));
  // A cursor past the end gives an empty page with count 0, not an error; the test keeps the
  // unsigned difference from being taken when nothing was written.
  out += ",\"count\":" + std::to_string(i > from ? i - from : 0) + "}";
  return true;
}

}  // namespace

void ImRestServer::joinedGroups(Call& call, const std::string& name) {
  const bool detail = call.query("detail") == "true";
  std::string data = "[";
  for (const ImGroup& g : model_->joinedGroups(name))
    data += (data.size() > 1 ? "," : "") + groupSummary(g, detail, name);
  call.answer("{\"data\":" + data + "]}");
}

void ImRestServer::publicGroups(Call& call) {
  std::string out;
  auto write = [](const ImGroup& g) {
    return "{\"groupid\":" + q(g.id) + ",\"groupname\":" + q(g.name) + ",\"owner\":" + q(g.owner) +
           ",\"affiliations\":" + std::to_string(g.members.size()) + "}";
  };
  // The cursor is a position in the list as it stands at this call, in id order, not a mark in a
  // kept snapshot.
  if (!page(model_->publicGroups(), call.query("limit"), call.query("cursor"), write, out))
    return call.fail(400, "illegal_argument", "limit and cursor must be numbers");
  call.answer(out);
}

void ImRestServer::groupDetails(Call& call, const std::string& id, bool chatroom) {
  const std::optional<ImGroup> g = chatroom ? model_->chatroom(id) : model_->group(id);
  if (!g)
    return call.fail(404, "service_resource_not_found",
                     std::string(chatroom ? "chatroom " : "group ") + id + " does not exist");
  std::string details = groupSummary(*g, true, call.user);
  if (call.query("needmembers") == "true") {
    // Relies on groupSummary() ending in a brace: it is taken off, the member list is appended and
    // the object is closed again.
    details.pop_back();
    details += ",\"member\":" + names(g->members) + "}";
  }
  call.answer("{\"data\":[" + details + "]}");
}

void ImRestServer::groupBans(Call& call, const std::string& id) {
  const std::optional<ImGroup> g = model_->group(id);
  if (!g) return call.fail(404, "service_resource_not_found", "group " + id + " does not exist");
  call.answer("{\"data\":" + names(g->bans) + "}");
}

void ImRestServer::chatroomList(Call& call, const std::string& appKey) {
  std::string out;
  auto write = [&](const ImGroup& g) {
    // Owners are JIDs here: app key "_" user "@" domain.
    return "{\"id\":" + q(g.id) + ",\"name\":" + q(g.name) + ",\"owner\":" +
           q(appKey + "_" + g.owner + "@" + ImModel::kChatDomain) +
           ",\"affiliations_count\":" + std::to_string(g.members.size()) + "}";
  };
  if (!page(model_->chatrooms(), call.query("limit"), call.query("cursor"), write, out))
    return call.fail(400, "illegal_argument", "limit and cursor must be numbers");
  call.answer(out);
}

// ---- roster and blacklist ----

void ImRestServer::roster(Call& call, const std::string& name) {
  // An empty version does not count as unchanged: a user named only in another's seed roster has
  // contacts but no version yet, and a request without the parameter must still get them.
  const ImRoster r = model_->roster(name);
  // An unchanged version: the same version back, with an empty roster.
  const bool unchanged = !r.version.empty() && call.query("version") == r.version;
  call.answer("{\"data\":{\"roster\":" + names(unchanged ? std::vector<std::string>{} : r.contacts) +
              ",\"version\":" + q(r.version) + "}}");
}

void ImRestServer::blacklist(Call& call, const std::string& name) {
  // A user who blocked nobody gets an empty array, not a 404.
  call.answer("{\"data\":" + names(model_->blacklist(name)) + "}");
}

}  // namespace sandbox
