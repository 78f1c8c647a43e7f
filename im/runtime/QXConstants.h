#pragma once
// Texts the IM core's managers share: the configuration file, the defaults
// of the configs, and the keys of the REST server's replies. Each text is
// written here once.

namespace quillon {

inline constexpr const char* kConfigFileName = "config.json";
// SDK version, JID resource and JID domains when the configs give none.
inline constexpr const char* kSdkVersion = "3.1.1";
inline constexpr const char* kDefaultResource = "mobile";
inline constexpr const char* kDefaultChatDomain = "im.orvanta.test";
inline constexpr const char* kDefaultConferenceDomain = "conference.im.orvanta.test";

// Keys of the REST replies.
inline constexpr const char* kKeyEntities = "entities";
inline constexpr const char* kKeyUuid = "uuid";
inline constexpr const char* kKeyUri = "uri";
inline constexpr const char* kKeyShareSecret = "share-secret";
inline constexpr const char* kKeyData = "data";
inline constexpr const char* kKeyRoster = "roster";
inline constexpr const char* kKeyVersion = "version";
inline constexpr const char* kKeyOwner = "owner";
inline constexpr const char* kKeyMembersOnly = "membersonly";
inline constexpr const char* kKeyAllowInvites = "allowinvites";
inline constexpr const char* kKeyPublic = "public";
inline constexpr const char* kKeyGroupId = "groupid";
inline constexpr const char* kKeyDescription = "description";
inline constexpr const char* kKeyMaxUsers = "maxusers";
inline constexpr const char* kKeyGroupName = "groupname";
inline constexpr const char* kKeyCursor = "cursor";
inline constexpr const char* kKeyShieldGroup = "shieldgroup";
inline constexpr const char* kKeyMember = "member";
inline constexpr const char* kKeyAffiliationsCount = "affiliations_count";
inline constexpr const char* kKeyId = "id";
inline constexpr const char* kKeyName = "name";
inline constexpr const char* kKeyError = "error";

// Configuration key: the expiry time of the loaded server list.
inline constexpr const char* kKeyDnsTime = "dns_time";

}  // namespace quillon
