// REST reads of a group or chatroom record: its details and a group's
// banned list, and the reading of the server's JSON into the record.

#include <rapidjson/document.h>

#include "im/groups/data/QXGroupPrivate.h"
#include "im/groups/data/QXGroupRest.h"
#include "im/runtime/QXConstants.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXJsonReader.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXConfigManagerInterface.h"

namespace quillon {

namespace {

// Given to each attempt separately, so a read repeated after a 401 can take up to about twice this
// long.
constexpr int64_t kRestTimeoutSeconds = 40;

// A missing key or a value that is not a JSON boolean counts as false, so the string "true" does
// too. The caller must have checked that details is an object.
bool flag(const rapidjson::Value& details, const char* key) {
  const auto it = details.FindMember(key);
  return it != details.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

const rapidjson::Value* member(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject())
    return nullptr;
  // The result points into the parsed document and is valid only as long as that document lives.
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// The value must already be known to be a string. Passing the length keeps any embedded null
// characters.
std::string text(const rapidjson::Value& v) {
  return std::string(v.GetString(), v.GetStringLength());
}

// The code of a failed REST answer; 401 is handled by the caller.
int32_t failureCode(int status, const std::string& body, bool busyOn503) {
  std::string error;
  rapidjson::Document doc;
  // An unreadable body just leaves the error text empty. The text matters only for 400, where
  // "illegal_argument" gives GROUP_INVALID_ID and anything else SERVER_UNKNOWN_ERROR.
  if (QXJsonReader::parse(doc, body)) {
    const rapidjson::Value* e = member(doc, kKeyError);
    if (e != nullptr && e->IsString())
      error = text(*e);
  }
  switch (status) {
    case 400:
      return error == "illegal_argument" ? QXError::GROUP_INVALID_ID
                                         : QXError::SERVER_UNKNOWN_ERROR;
    case 404:
      return QXError::GROUP_INVALID_ID;
    case 503:
      return busyOn503 ? QXError::SERVER_BUSY : QXError::SERVER_UNKNOWN_ERROR;
    default:
      return QXError::SERVER_UNKNOWN_ERROR;
  }
}

// GET with the authorization header; a refused token is refetched once.
// Calls `onSuccess` with a 2xx body; answers the code.
template <class OnSuccess>
int32_t authorizedRead(QXConfigManagerInterface& config,
                       const std::string& url,
                       bool busyOn503,
                       OnSuccess onSuccess) {
  const QXRestAnswer answer = authorizedGet(config, url);
  if (answer.ok())
    return onSuccess(answer.body);
  // authorizedGet has already repeated the request once, so a 401 here means the refetched token
  // was refused too.
  if (answer.status == 401)
    return QXError::USER_AUTHENTICATION_FAILED;
  return failureCode(answer.status, answer.body, busyOn503);
}

// The "data" array of a reply, or null when the body has none.
const rapidjson::Value* dataArray(rapidjson::Document& doc, const std::string& body) {
  // The caller supplies doc because the returned array lives inside it.
  if (!QXJsonReader::parse(doc, body))
    return nullptr;
  const rapidjson::Value* data = member(doc, kKeyData);
  return data != nullptr && data->IsArray() ? data : nullptr;
}

}  // namespace

QXRestAnswer authorizedGet(QXConfigManagerInterface& config, const std::string& url,
                           const std::function<void(int, const std::string&)>& onFailedAttempt) {
  QXRestAnswer answer;
  auto authorization = config.authorization();
  // At most two attempts. A 401 followed by 200 calls onFailedAttempt once and returns the 200;
  // two 401s call it twice and return 401; a 404 ends after one attempt.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The refused authorization is handed back to the config, which supplies the one for the
    // second attempt.
    if (attempt > 0) authorization = config.authorizationAfterRefusal(authorization);
    QXVector<std::string> headers;
    headers.push_back("Authorization:" + authorization.headerValue);
    QXHttpRequest request(url, headers, QXHttpRequest::Parameters(), kRestTimeoutSeconds);
    request.setScope(config.transferScope());
    // Clears the text of a refused first attempt, so that it cannot mix with the second answer.
    answer.body.clear();
    answer.status = request.performWithMethod(answer.body, "GET");
    answer.errorDescription = request.errorDescription();
    if (answer.ok())
      break;
    if (onFailedAttempt)
      onFailedAttempt(answer.status, answer.body);
    if (answer.status != 401)
      break;
  }
  return answer;
}

std::unique_ptr<QXGroupSetting> QXGroupPrivate::settingFromJson(const rapidjson::Value& details) {
  auto setting = std::make_unique<QXGroupSetting>();
  if (!details.IsObject())
    return setting;
  const bool isPublic = flag(details, kKeyPublic);
  const bool membersOnly = flag(details, kKeyMembersOnly);
  const bool allowInvites = flag(details, kKeyAllowInvites);
  const rapidjson::Value* maxUsers = member(details, kKeyMaxUsers);
  // Without an integer here, maxUsers keeps the default of QXGroupSetting.
  if (maxUsers != nullptr && maxUsers->IsInt())
    setting->maxUsers = maxUsers->GetInt();
  // Each kind of group looks at one further flag. Public gives 2 with members only and 3 without;
  // not public gives 1 when invites are allowed and 0 otherwise. A public group with allowed
  // invites and no members-only flag is therefore 3.
  if (isPublic)
    setting->style = membersOnly ? 2 : 3;
  else
    setting->style = allowInvites ? 1 : 0;
  return setting;
}

bool QXGroupPrivate::updateFromJson(const rapidjson::Value& details) {
  const rapidjson::Value* groupId = member(details, kKeyGroupId);
  // A missing or non-text id is refused as well. This runs before locking because id_ is constant.
  if (groupId == nullptr || !groupId->IsString() || text(*groupId) != id_)
    return false;
  std::lock_guard<std::recursive_mutex> lk(lock_);
  // The setting is rebuilt as a whole, so absent flags count as false. The fields below instead
  // keep their old value when their key is missing or has the wrong type.
  setGroupSetting(settingFromJson(details));
  auto readText = [&](const char* key, std::string& field) {
    const rapidjson::Value* v = member(details, key);
    if (v != nullptr && v->IsString())
      field = text(*v);
  };
  readText(kKeyOwner, owner_);
  readText(kKeyGroupName, subject_);
  readText(kKeyDescription, description_);
  if (const rapidjson::Value* v = member(details, kKeyShieldGroup); v != nullptr && v->IsBool())
    isMessageBlocked_ = v->GetBool();
  if (const rapidjson::Value* v = member(details, kKeyAffiliationsCount); v != nullptr && v->IsInt())
    membersCount_ = v->GetInt();
  return true;
}

int32_t QXGroupPrivate::fetchSpecification(QXConfigManagerInterface& config, bool withMembers) {
  const std::string url = config.restBaseUrl(true, false) +
                          (isChatroom_ ? "/chatrooms/" : "/chatgroups/") + urlEncode(id_) +
                          "?version=v2" + (withMembers ? "&needmembers=true" : "");
  return authorizedRead(config, url, false, [&](const std::string& body) -> int32_t {
    rapidjson::Document doc;
    const rapidjson::Value* data = dataArray(doc, body);
    // The emptiness check must come before element 0 is read.
    if (data == nullptr || data->Empty())
      return QXError::SERVER_UNKNOWN_ERROR;
    const rapidjson::Value& details = (*data)[0];
    // Held across both steps, so that readers do not see new details beside an old member list.
    // updateFromJson locks again, which the recursive mutex permits.
    std::lock_guard<std::recursive_mutex> lk(lock_);
    if (!updateFromJson(details) || !withMembers)
      return QXError::QX_NO_ERROR;
    const rapidjson::Value* names = member(details, kKeyMember);
    if (names == nullptr || !names->IsArray()) {
      // Without an array the membership is unknown, so the list is removed instead of being left
      // empty or stale.
      members_.reset();
      return QXError::QX_NO_ERROR;
    }
    auto list = std::make_unique<NameList>();
    for (const auto& n : names->GetArray()) {
      // The owner is left out of the list. This relies on updateFromJson having just stored
      // owner_: with owner "a", the names {"a", "", "b"} give {"b"}.
      if (!n.IsString() || n.GetStringLength() == 0 || text(n) == owner_)
        continue;
      list->push_back(text(n));
    }
    members_ = std::move(list);
    return QXError::QX_NO_ERROR;
  });
}

int32_t QXGroupPrivate::fetchBans(QXConfigManagerInterface& config) {
  const std::string url =
      config.restBaseUrl(true, false) + "/chatgroups/" + urlEncode(id_) + "/blocks/users";
  // Unlike fetchSpecification, a 503 is reported here as SERVER_BUSY.
  return authorizedRead(config, url, true, [&](const std::string& body) -> int32_t {
    rapidjson::Document doc;
    const rapidjson::Value* data = dataArray(doc, body);
    // An empty array is a valid answer and stores an empty list; only a missing array is an error.
    if (data == nullptr)
      return QXError::SERVER_UNKNOWN_ERROR;
    auto list = std::make_unique<NameList>();
    for (const auto& n : data->GetArray()) {
      if (n.IsString())
        list->push_back(text(n));
    }
    setBans(std::move(list));
    return QXError::QX_NO_ERROR;
  });
}

}  // namespace quillon
