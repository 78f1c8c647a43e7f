#pragma once
// The IM service's state, shared by its two servers: the REST side
// (ImRestServer) reads and changes it over HTTP, the sync side (ImSyncServer)
// checks its tokens and changes its groups, chatrooms, rosters and blacklists
// through MUC and roster operations. Thread-safe; every reader returns a copy.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace sandbox {

// A group or a chatroom.
struct ImGroup {
  std::string id, name, description, owner;
  bool isPublic = false, membersOnly = false, allowInvites = false;
  int maxUsers = 200;
  std::vector<std::string> members;  // the owner first, then in joining order
  std::vector<std::string> bans;     // most recent first
  std::set<std::string> blocked;     // members who blocked the group's messages

  bool hasMember(const std::string& user) const;
};

struct ImFile {
  std::string uuid, secret, contentType, bytes, thumbnail;
};

// One roster: the contacts and the version text of their last change.
struct ImRoster {
  std::vector<std::string> contacts;
  std::string version;
};

enum class ImLogin { kOk, kWrongPassword, kUnknownUser };

// A chat message the service stored: who sent it under which id of the
// sender's, the id and time the service gave it, and how often an upload
// of it arrived (a client resends when an answer is lost).
struct ImStoredMessage {
  std::string from;
  uint64_t clientId = 0;
  uint64_t serverId = 0;
  uint64_t timestamp = 0;
  int uploads = 0;
};

class ImModel {
 public:
  // The chat domain of the service's JIDs (owners in chatroom lists).
  static constexpr const char* kChatDomain = "im.orvanta.test";
  // Tokens live this long from their issue (clock time) unless set otherwise.
  static constexpr int64_t kDefaultTokenLifetimeMillis = 7LL * 24 * 3600 * 1000;

  // The app's two IM keys, nothing else.
  ImModel();

  // The seed that reset() restores: users, passwords, nicknames, groups,
  // chatrooms and rosters from the IM demo document (see data/im.json).
  // False with a reason when the document has the wrong shape.
  bool seed(const rapidjson::Value& doc, std::string* error = nullptr);
  // Back to the seed (or to the app keys alone when none was given); tokens,
  // files, devices and logs are forgotten.
  void reset();

  // ---- app keys ("org#app") ----
  void addAppKey(const std::string& appKey);
  bool hasAppKey(const std::string& appKey) const;

  // ---- users and tokens ----
  // False when the user exists already.
  bool addUser(const std::string& user, const std::string& password);
  bool hasUser(const std::string& user) const;
  std::vector<std::string> users() const;
  ImLogin checkPassword(const std::string& user, const std::string& password) const;
  // A new token for the user, issued now (dispatch::Clock wall time).
  std::string issueToken(const std::string& user);
  // The user of a token that was issued and has not expired; nullopt otherwise.
  std::optional<std::string> userOfToken(const std::string& token) const;
  void setTokenLifetime(int64_t millis);
  // Every token issued so far expires now.
  void expireTokens();

  // ---- push entity and device token ----
  // The user's entity as a JSON object text ("{}"-like for an unknown user).
  std::string entityJson(const std::string& user) const;
  // Members of `changes` (an object) replace the entity's; switch values given
  // as numbers are kept as booleans. False for an unknown user.
  bool updateEntity(const std::string& user, const rapidjson::Value& changes);
  // An empty token unbinds.
  bool setDeviceToken(const std::string& user, const std::string& token, const std::string& notifier);
  std::string deviceToken(const std::string& user) const;

  // ---- devices (key: device id, else token) ----
  // False when the device is known.
  bool addDevice(const std::string& key, const std::string& json);
  std::vector<std::string> devices() const;

  // ---- files ----
  ImFile addFile(std::string bytes, std::string contentType);
  // A file with the uuid and share secret given (a demo attachment that is
  // the same in every run); one already kept under the uuid is replaced.
  ImFile putFile(std::string uuid, std::string secret, std::string bytes, std::string contentType);
  void setThumbnail(const std::string& uuid, std::string thumbnail);
  std::optional<ImFile> file(const std::string& uuid) const;
  // Every kept file, in uuid order.
  std::vector<ImFile> files() const;
  std::string addLogArchive(std::string bytes);  // answers the archive's uuid
  std::vector<std::string> logArchives() const;  // their bytes, in arrival order
  void addDeviceLog(const std::string& json);
  std::vector<std::string> deviceLogs() const;

  // ---- groups and chatrooms ----
  // The same for groups (`chatroom` false) and chatrooms (true).
  std::optional<ImGroup> room(bool chatroom, const std::string& id) const;
  void putRoom(bool chatroom, ImGroup room);
  bool removeRoom(bool chatroom, const std::string& id);
  // Changes a stored room under the lock; false when it is unknown.
  bool changeRoom(bool chatroom, const std::string& id, const std::function<void(ImGroup&)>& change);
  std::optional<ImGroup> group(const std::string& id) const { return room(false, id); }
  std::optional<ImGroup> chatroom(const std::string& id) const { return room(true, id); }
  void putGroup(ImGroup group) { putRoom(false, std::move(group)); }
  void putChatroom(ImGroup room) { putRoom(true, std::move(room)); }
  bool changeGroup(const std::string& id, const std::function<void(ImGroup&)>& change) {
    return changeRoom(false, id, change);
  }
  std::vector<ImGroup> joinedGroups(const std::string& user) const;  // in id order
  std::vector<ImGroup> publicGroups() const;                         // in id order
  std::vector<ImGroup> groups() const;                               // in id order
  std::vector<ImGroup> chatrooms() const;                            // in id order

  // ---- chat messages ----
  // Stores a message uploaded by `from` under its client id, or, when that
  // sender's id is stored already, counts the upload and answers the stored
  // record, so a resent message is stored and routed once. `fresh` tells
  // which happened.
  ImStoredMessage storeMessage(const std::string& from,
                               uint64_t clientId,
                               uint64_t serverId,
                               uint64_t timestamp,
                               bool* fresh);
  std::vector<ImStoredMessage> storedMessages() const;  // in storing order

  // ---- rosters and blacklists ----
  ImRoster roster(const std::string& user) const;
  // `from` invites `to`: a pending invitation; to's version changes.
  void invite(const std::string& from, const std::string& to);
  void decline(const std::string& user, const std::string& inviter);
  std::set<std::string> invitations(const std::string& user) const;  // inviters
  // Each side gets the other as a contact (once); both versions change.
  void addContacts(const std::string& a, const std::string& b);
  void removeContacts(const std::string& a, const std::string& b);
  std::vector<std::string> blacklist(const std::string& user) const;
  void block(const std::string& user, const std::string& other);
  void unblock(const std::string& user, const std::string& other);

 private:
  struct User {
    std::string password;
    rapidjson::Document entity;
    std::string deviceToken, notifier;
  };
  struct Token {
    std::string user;
    int64_t issuedMillis;
  };

  void resetLocked();
  void bumpLocked(const std::string& user);
  std::map<std::string, ImGroup>& roomsLocked(bool chatroom);
  static void putGroupLocked(std::map<std::string, ImGroup>& map, ImGroup group);

  mutable std::mutex mu_;
  rapidjson::Document seed_;
  bool seeded_ = false;
  std::set<std::string> appKeys_;
  std::map<std::string, User> users_;
  std::map<std::string, Token> tokens_;
  int64_t tokenLifetime_ = kDefaultTokenLifetimeMillis;
  std::map<std::string, std::string> devices_;
  std::map<std::string, ImFile> files_;
  std::vector<std::string> logArchives_, deviceLogs_;
  std::map<std::string, ImGroup> groups_, chatrooms_;
  std::map<std::string, ImRoster> rosters_;
  std::map<std::string, std::vector<std::string>> blacklists_;
  std::map<std::string, std::set<std::string>> invitations_;
  std::vector<ImStoredMessage> messages_;
  std::map<std::pair<std::string, uint64_t>, size_t> messageIndex_;  // (from, client id) -> index
  uint64_t counter_ = 0;
};

}  // namespace sandbox
