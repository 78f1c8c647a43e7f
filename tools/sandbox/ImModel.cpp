/*
 * Keeps the state of the IM service in memory: accounts, tokens, files, rooms, rosters, blacklists
 * and the record of chat messages. A public method takes mu_, works on the maps and hands back
 * copies; the helpers named ...Locked expect the mutex to be held, because std::mutex cannot be
 * locked twice by one thread. seed() checks and copies a demo document, resetLocked() rebuilds the
 * maps from it, and reset() repeats that rebuild later. Rosters carry a version text that
 * bumpLocked() renews when contacts change or an invitation arrives.
 */
#include "tools/sandbox/ImModel.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "app/StartupSettings.h"
#include "platform/dispatch/Clock.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace {

// The engine is shared by threads and so has its own mutex. Each round adds 16 digits and the
// surplus is cut off: 40 digits take three rounds, or 48 digits, of which the first 40 stay.
std::string randomHex(std::size_t digits) {
  static std::mutex mu;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mu);
  std::string out;
  while (out.size() < digits) {
    char chunk[17];
    std::snprintf(chunk, sizeof chunk, "%016llx", static_cast<unsigned long long>(engine()));
    out += chunk;
  }
  out.resize(digits);
  return out;
}

// Cuts 32 random digits into groups of 8, 4, 4, 4 and 12, which makes 36 characters with the
// hyphens.
std::string newUuid() {
  const std::string h = randomHex(32);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

void eraseName(std::vector<std::string>& list, const std::string& name) {
  std::erase(list, name);
}

void appendOnce(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// Lenient: a value that is no object, a missing key or a non-array gives an empty list, and
// entries that are not strings are skipped.
std::vector<std::string> texts(const rapidjson::Value& obj, const char* key) {
  std::vector<std::string> out;
  if (!obj.IsObject() || !obj.HasMember(key) || !obj[key].IsArray()) return out;
  for (const auto& v : obj[key].GetArray())
    if (v.IsString()) out.emplace_back(v.GetString(), v.GetStringLength());
  return out;
}

// `obj` must be an object, as HasMember() may not be asked of other values. A member of another
// type, such as 1 for true, gives the fallback.
bool flag(const rapidjson::Value& obj, const char* key, bool fallback) {
  return obj.HasMember(key) && obj[key].IsBool() ? obj[key].GetBool() : fallback;
}

ImGroup groupFrom(const rapidjson::Value& g) {
  ImGroup group;
  group.id = json::text(g, "id");
  group.name = json::text(g, "name");
  group.description = json::text(g, "description");
  group.owner = json::text(g, "owner");
  group.isPublic = flag(g, "public", false);
  group.membersOnly = flag(g, "membersonly", false);
  group.allowInvites = flag(g, "allowinvites", false);
  group.maxUsers = static_cast<int>(json::integer(g, "maxusers", 200));
  // The owner goes in first, and appendOnce() keeps that place if the list names them again: owner
  // ann with members bob, ann gives ann, bob.
  if (!group.owner.empty()) group.members.push_back(group.owner);
  for (const std::string& m : texts(g, "members")) appendOnce(group.members, m);
  group.bans = texts(g, "bans");
  return group;
}

template <class Map>
std::vector<typename Map::mapped_type> values(const Map& map) {
  std::vector<typename Map::mapped_type> out;
  for (const auto& [key, value] : map) out.push_back(value);
  return out;
}

}  // namespace

bool ImGroup::hasMember(const std::string& user) const {
  return std::find(members.begin(), members.end(), user) != members.end();
}

// resetLocked() runs without the mutex here, as no other thread can know the object yet. seeded_
// is still false, so just the two built-in app keys are set.
ImModel::ImModel() {
  seed_.SetObject();
  resetLocked();
}

bool ImModel::seed(const rapidjson::Value& doc, std::string* error) {
  if (!doc.IsObject()) {
    if (error) *error = "IM demo data: not an object";
    return false;
  }
  // resetLocked() calls GetArray() on these three without a test, so their type is settled here.
  // The checks come before any change, so a refused document leaves the earlier seed and the
  // current state as they were.
  for (const char* list : {"teachers", "groups", "chatrooms"}) {
    if (doc.HasMember(list) && !doc[list].IsArray()) {
      if (error) *error = std::string("IM demo data: \"") + list + "\" is not an array";
      return false;
    }
  }
  std::lock_guard lock(mu_);
  // Copied into seed_'s own allocator, because later resets read it when the caller's document may
  // be gone.
  seed_.CopyFrom(doc, seed_.GetAllocator());
  seeded_ = true;
  resetLocked();
  return true;
}

void ImModel::reset() {
  std::lock_guard lock(mu_);
  resetLocked();
}

// The caller holds mu_, except in the constructor. counter_ is not set back: roster versions go on
// counting, so one that a client kept from before the reset cannot match a roster built after it.
void ImModel::resetLocked() {
  appKeys_ = {StartupSettings::kIMAppKeyProduction, StartupSettings::kIMAppKeyTest};
  users_.clear();
  tokens_.clear();
  tokenLifetime_ = kDefaultTokenLifetimeMillis;
  devices_.clear();
  files_.clear();
  logArchives_.clear();
  deviceLogs_.clear();
  groups_.clear();
  chatrooms_.clear();
  rosters_.clear();
  blacklists_.clear();
  invitations_.clear();
  messages_.clear();
  messageIndex_.clear();
  if (!seeded_) return;
  for (const std::string& key : texts(seed_, "appKeys")) appKeys_.insert(key);
  // Entries that are no object or lack a user name are skipped. A name that comes twice keeps one
  // account with the password and nickname of the later entry, since SetObject() empties the
  // entity.
  auto addSeedUser = [this](const rapidjson::Value& u) {
    if (!u.IsObject()) return;
    const std::string name = json::text(u, "user");
    if (name.empty()) return;
    User& user = users_[name];
    user.password = json::text(u, "password");
    user.entity.SetObject();
    auto& alloc = user.entity.GetAllocator();
    if (u.HasMember("nickname") && u["nickname"].IsString())
      user.entity.AddMember("nickname", rapidjson::Value(u["nickname"], alloc), alloc);
  };
  if (seed_.HasMember("parent")) addSeedUser(seed_["parent"]);
  if (seed_.HasMember("teachers"))
    for (const auto& t : seed_["teachers"].GetArray()) addSeedUser(t);
  if (seed_.HasMember("groups"))
    for (const auto& g : seed_["groups"].GetArray())
      if (g.IsObject()) putGroupLocked(groups_, groupFrom(g));
  if (seed_.HasMember("chatrooms"))
    for (const auto& g : seed_["chatrooms"].GetArray())
      if (g.IsObject()) putGroupLocked(chatrooms_, groupFrom(g));
  if (seed_.HasMember("rosters") && seed_["rosters"].IsObject()) {
    for (const auto& [name, contacts] : seed_["rosters"].GetObject()) {
      const std::string user(name.GetString(), name.GetStringLength());
      if (!contacts.IsArray()) continue;
      for (const auto& c : contacts.GetArray()) {
        if (!c.IsString()) continue;
        const std::string other(c.GetString(), c.GetStringLength());
        // A contact listed on one side is entered on both: a with the list b also gives b the
        // contact a, and b listing a as well adds nothing more.
        appendOnce(rosters_[user].contacts, other);
        appendOnce(rosters_[other].contacts, user);
      }
      // The version goes to the user whose list was read; someone who is merely named in it has
      // contacts but an empty version.
      bumpLocked(user);
    }
  }
}

// An empty id is ignored without a sign to the caller. A known id has its room replaced as a
// whole, bans and blocked members included.
void ImModel::putGroupLocked(std::map<std::string, ImGroup>& map, ImGroup group) {
  if (group.id.empty()) return;
  const std::string id = group.id;
  map[id] = std::move(group);
}

// One counter serves all users, so a version text is not given out twice in the model's life:
// after v7 for one user, the next change to another gives v8.
void ImModel::bumpLocked(const std::string& user) {
  rosters_[user].version = "v" + std::to_string(++counter_);
}

// ---- app keys ----

void ImModel::addAppKey(const std::string& appKey) {
  std::lock_guard lock(mu_);
  appKeys_.insert(appKey);
}

bool ImModel::hasAppKey(const std::string& appKey) const {
  std::lock_guard lock(mu_);
  return appKeys_.count(appKey) > 0;
}

// ---- users and tokens ----

bool ImModel::addUser(const std::string& user, const std::string& password) {
  std::lock_guard lock(mu_);
  if (users_.count(user)) return false;
  User& u = users_[user];
  u.password = password;
  u.entity.SetObject();
  return true;
}

bool ImModel::hasUser(const std::string& user) const {
  std::lock_guard lock(mu_);
  return users_.count(user) > 0;
}

std::vector<std::string> ImModel::users() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [name, user] : users_) out.push_back(name);
  return out;
}

ImLogin ImModel::checkPassword(const std::string& user, const std::string& password) const {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  if (it == users_.end()) return ImLogin::kUnknownUser;
  return it->second.password == password ? ImLogin::kOk : ImLogin::kWrongPassword;
}

std::string ImModel::issueToken(const std::string& user) {
  const std::string token = "YWMt" + randomHex(40);
  std::lock_guard lock(mu_);
  tokens_[token] = Token{user, dispatch::Clock::wallMillis()};
  return token;
}

std::optional<std::string> ImModel::userOfToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  // The lifetime is applied at lookup, so setTokenLifetime() also affects tokens already issued.
  // With a lifetime of 1000, a token issued at 5000 works at 5999 and is expired at 6000.
  if (dispatch::Clock::wallMillis() - it->second.issuedMillis >= tokenLifetime_) return std::nullopt;
  if (!users_.count(it->second.user)) return std::nullopt;
  return it->second.user;
}

void ImModel::setTokenLifetime(int64_t millis) {
  std::lock_guard lock(mu_);
  tokenLifetime_ = millis;
}

void ImModel::expireTokens() {
  std::lock_guard lock(mu_);
  // Half of the minimum leaves room for the subtraction in userOfToken(): now minus INT64_MIN
  // would overflow, while now plus 2^62 fits and far exceeds the default lifetime.
  for (auto& [token, entry] : tokens_) entry.issuedMillis = INT64_MIN / 2;
}

// ---- push entity and device token ----

std::string ImModel::entityJson(const std::string& user) const {
  std::lock_guard lock(mu_);
  rapidjson::Document out;
  out.SetObject();
  auto& alloc = out.GetAllocator();
  out.AddMember("type", "user", alloc);
  out.AddMember("username", rapidjson::Value(user.c_str(), alloc), alloc);
  auto it = users_.find(user);
  if (it == users_.end()) return json::write(out);
  out.AddMember("activated", true, alloc);
  // Names and values are copied into the allocator of `out`, since the entity's memory belongs to
  // the stored user.
  for (const auto& m : it->second.entity.GetObject()) {
    if (out.HasMember(m.name)) out.RemoveMember(m.name);
    out.AddMember(rapidjson::Value(m.name, alloc), rapidjson::Value(m.value, alloc), alloc);
  }
  if (!it->second.deviceToken.empty()) {
    out.AddMember("device_token", rapidjson::Value(it->second.deviceToken.c_str(), alloc), alloc);
    out.AddMember("notifier_name", rapidjson::Value(it->second.notifier.c_str(), alloc), alloc);
  }
  return json::write(out);
}

bool ImModel::updateEntity(const std::string& user, const rapidjson::Value& changes) {
  if (!changes.IsObject()) return false;
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  if (it == users_.end()) return false;
  rapidjson::Document& entity = it->second.entity;
  auto& alloc = entity.GetAllocator();
  for (const auto& m : changes.GetObject()) {
    const std::string key(m.name.GetString(), m.name.GetStringLength());
    // entityJson() writes these three itself, so a client cannot store its own values for them.
    if (key == "username" || key == "type" || key == "activated") continue;
    rapidjson::Value value(m.value, alloc);
    // The client sends the switches as 0 and 1; the service keeps booleans.
    const bool isSwitch =
        key == "notification_no_disturbing" || key.rfind("notification_ignore_", 0) == 0;
    // A number other than 0 becomes true; other types and other keys are kept as sent.
    if (isSwitch && value.IsNumber()) value.SetBool(value.GetDouble() != 0);
    // Removal comes first, because AddMember() does not look for duplicates and would leave two
    // members of one name.
    if (entity.HasMember(key.c_str())) entity.RemoveMember(key.c_str());
    entity.AddMember(rapidjson::Value(key.c_str(), alloc), value, alloc);
  }
  return true;
}

bool ImModel::setDeviceToken(const std::string& user, const std::string& token,
                             const std::string& notifier) {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  if (it == users_.end()) return false;
  it->second.deviceToken = token;
  // Unbinding drops the notifier too; entityJson() leaves both out while the token is empty.
  it->second.notifier = token.empty() ? std::string() : notifier;
  return true;
}

std::string ImModel::deviceToken(const std::string& user) const {
  std::lock_guard lock(mu_);
  auto it = users_.find(user);
  return it == users_.end() ? std::string() : it->second.deviceToken;
}

// ---- devices ----

bool ImModel::addDevice(const std::string& key, const std::string& json) {
  std::lock_guard lock(mu_);
  return devices_.emplace(key, json).second;
}

std::vector<std::string> ImModel::devices() const {
  std::lock_guard lock(mu_);
  return values(devices_);
}

// ---- files ----

ImFile ImModel::addFile(std::string bytes, std::string contentType) {
  ImFile file;
  file.uuid = newUuid();
  file.secret = randomHex(32);
  file.contentType = std::move(contentType);
  file.bytes = std::move(bytes);
  std::lock_guard lock(mu_);
  // The map gets a copy, so the returned record is the caller's own and later changes to the
  // stored file do not reach it.
  files_[file.uuid] = file;
  return file;
}

ImFile ImModel::putFile(std::string uuid, std::string secret, std::string bytes,
                       std::string contentType) {
  ImFile file;
  file.uuid = std::move(uuid);
  file.secret = std::move(secret);
  file.contentType = std::move(contentType);
  file.bytes = std::move(bytes);
  std::lock_guard lock(mu_);
  // Replaces the whole record, thumbnail included, so setThumbnail() has to come after this call.
  files_[file.uuid] = file;
  return file;
}

void ImModel::setThumbnail(const std::string& uuid, std::string thumbnail) {
  std::lock_guard lock(mu_);
  if (auto it = files_.find(uuid); it != files_.end()) it->second.thumbnail = std::move(thumbnail);
}

std::optional<ImFile> ImModel::file(const std::string& uuid) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(uuid);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::vector<ImFile> ImModel::files() const {
  std::lock_guard lock(mu_);
  return values(files_);
}

ImStoredMessage ImModel::storeMessage(const std::string& from,
                                      uint64_t clientId,
                                      uint64_t serverId,
                                      uint64_t timestamp,
                                      bool* fresh) {
  std::lock_guard lock(mu_);
  // The index entry names the slot that push_back() is about to fill. Positions, unlike pointers,
  // stay valid as the vector grows, and messages are only appended until a reset clears both
  // containers.
  auto [it, added] = messageIndex_.try_emplace({from, clientId}, messages_.size());
  if (added)
    messages_.push_back(ImStoredMessage{from, clientId, serverId, timestamp, 0});
  ImStoredMessage& stored = messages_[it->second];
  // Sender ann's id 7 first gives uploads 1 and `fresh` true; the resend gives uploads 2 and
  // `fresh` false, with the server id and timestamp of the first upload.
  ++stored.uploads;
  if (fresh != nullptr)
    *fresh = added;
  return stored;
}

std::vector<ImStoredMessage> ImModel::storedMessages() const {
  std::lock_guard lock(mu_);
  return messages_;
}

std::string ImModel::addLogArchive(std::string bytes) {
  const std::string uuid = newUuid();
  std::lock_guard lock(mu_);
  logArchives_.push_back(std::move(bytes));
  return uuid;
}

std::vector<std::string> ImModel::logArchives() const {
  std::lock_guard lock(mu_);
  return logArchives_;
}

void ImModel::addDeviceLog(const std::string& json) {
  std::lock_guard lock(mu_);
  deviceLogs_.push_back(json);
}

std::vector<std::string> ImModel::deviceLogs() const {
  std::lock_guard lock(mu_);
  return deviceLogs_;
}

// ---- groups and chatrooms ----

std::map<std::string, ImGroup>& ImModel::roomsLocked(bool chatroom) {
  return chatroom ? chatrooms_ : groups_;
}

std::optional<ImGroup> ImModel::room(bool chatroom, const std::string& id) const {
  std::lock_guard lock(mu_);
  // roomsLocked() is not const, hence the cast; the map is only read here.
  const auto& rooms = const_cast<ImModel*>(this)->roomsLocked(chatroom);
  auto it = rooms.find(id);
  if (it == rooms.end()) return std::nullopt;
  return it->second;
}

void ImModel::putRoom(bool chatroom, ImGroup room) {
  std::lock_guard lock(mu_);
  putGroupLocked(roomsLocked(chatroom), std::move(room));
}

bool ImModel::removeRoom(bool chatroom, const std::string& id) {
  std::lock_guard lock(mu_);
  return roomsLocked(chatroom).erase(id) > 0;
}

bool ImModel::changeRoom(bool chatroom, const std::string& id,
                         const std::function<void(ImGroup&)>& change) {
  std::lock_guard lock(mu_);
  auto& rooms = roomsLocked(chatroom);
  auto it = rooms.find(id);
  if (it == rooms.end()) return false;
  // Runs with mu_ held: the callback must not call back into the model, which would lock it a
  // second time, and must leave the id alone, since the map key does not follow it.
  change(it->second);
  return true;
}

std::vector<ImGroup> ImModel::joinedGroups(const std::string& user) const {
  std::lock_guard lock(mu_);
  std::vector<ImGroup> out;
  for (const auto& [id, g] : groups_)
    if (g.hasMember(user)) out.push_back(g);
  return out;
}

std::vector<ImGroup> ImModel::publicGroups() const {
  std::lock_guard lock(mu_);
  std::vector<ImGroup> out;
  for (const auto& [id, g] : groups_)
    if (g.isPublic) out.push_back(g);
  return out;
}

std::vector<ImGroup> ImModel::groups() const {
  std::lock_guard lock(mu_);
  return values(groups_);
}

std::vector<ImGroup> ImModel::chatrooms() const {
  std::lock_guard lock(mu_);
  return values(chatrooms_);
}

// ---- rosters and blacklists ----

ImRoster ImModel::roster(const std::string& user) const {
  std::lock_guard lock(mu_);
  auto it = rosters_.find(user);
  return it == rosters_.end() ? ImRoster{} : it->second;
}

void ImModel::invite(const std::string& from, const std::string& to) {
  std::lock_guard lock(mu_);
  // A set, so a repeated invitation from the same user is kept once, though the version still
  // moves on.
  invitations_[to].insert(from);
  bumpLocked(to);
}

void ImModel::decline(const std::string& user, const std::string& inviter) {
  std::lock_guard lock(mu_);
  invitations_[user].erase(inviter);
}

std::set<std::string> ImModel::invitations(const std::string& user) const {
  std::lock_guard lock(mu_);
  auto it = invitations_.find(user);
  return it == invitations_.end() ? std::set<std::string>{} : it->second;
}

void ImModel::addContacts(const std::string& a, const std::string& b) {
  std::lock_guard lock(mu_);
  // Invitations in both directions are settled, so two users who invited each other leave none
  // pending.
  invitations_[a].erase(b);
  invitations_[b].erase(a);
  appendOnce(rosters_[a].contacts, b);
  appendOnce(rosters_[b].contacts, a);
  bumpLocked(a);
  bumpLocked(b);
}

void ImModel::removeContacts(const std::string& a, const std::string& b) {
  std::lock_guard lock(mu_);
  // Both sides lose the contact, and both versions move even if the two were not contacts.
  eraseName(rosters_[a].contacts, b);
  eraseName(rosters_[b].contacts, a);
  bumpLocked(a);
  bumpLocked(b);
}

std::vector<std::string> ImModel::blacklist(const std::string& user) const {
  std::lock_guard lock(mu_);
  auto it = blacklists_.find(user);
  return it == blacklists_.end() ? std::vector<std::string>{} : it->second;
}

void ImModel::block(const std::string& user, const std::string& other) {
  std::lock_guard lock(mu_);
  // One-sided: only the list of `user` changes, and the rosters keep their contacts.
  appendOnce(blacklists_[user], other);
}

void ImModel::unblock(const std::string& user, const std::string& other) {
  std::lock_guard lock(mu_);
  eraseName(blacklists_[user], other);
}

}  // namespace sandbox
