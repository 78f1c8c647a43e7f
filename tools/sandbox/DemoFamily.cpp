#include "tools/sandbox/DemoFamily.h"

#include <algorithm>

#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace {

using rapidjson::Value;

// Pupil accounts linked to the parent, then those that are not.
constexpr const char* kPupilLists[] = {"students", "pupils"};

const Value* array(const rapidjson::Document& doc, const char* key) {
  auto it = doc.FindMember(key);
  return it != doc.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

}  // namespace

DemoFamily::DemoFamily(std::shared_ptr<const DemoData> data) : data_(std::move(data)) { reset(); }

void DemoFamily::addPupil(const rapidjson::Value& pupil, const std::string& password) {
  const long long sid = json::integer(pupil, "student_id");
  if (sid <= 0 || isPupil(sid)) return;
  {
    std::lock_guard lock(addedMutex_);
    added_.emplace_back();
    added_.back().CopyFrom(pupil, added_.back().GetAllocator());
  }
  std::lock_guard lock(mutex_);
  callNames_[sid] = json::text(pupil, "call_name");
  if (!password.empty()) pupilPasswords_[sid] = password;
}

bool DemoFamily::isRegistered(long long sid) const {
  std::lock_guard lock(addedMutex_);
  for (const auto& s : added_)
    if (json::integer(s, "student_id") == sid) return true;
  return false;
}

void DemoFamily::reset() {
  {
    std::lock_guard lock(addedMutex_);
    added_.clear();
  }
  std::lock_guard lock(mutex_);
  linked_.clear();
  callNames_.clear();
  pupilPasswords_.clear();
  parentPasswords_.clear();
  parentAvatar_.clear();
  for (const char* list : kPupilLists)
    if (const Value* a = array(data_->family(), list))
      for (const auto& s : a->GetArray()) {
        const long long sid = json::integer(s, "student_id");
        if (sid <= 0) continue;
        callNames_[sid] = json::text(s, "call_name");
        if (std::string(list) == "students") linked_.push_back(sid);
      }
}

template <class Pred>
const Value* DemoFamily::findPupil(Pred pred) const {
  for (const char* list : kPupilLists)
    if (const Value* a = array(data_->family(), list))
      for (const auto& s : a->GetArray())
        if (pred(s)) return &s;
  std::lock_guard lock(addedMutex_);
  for (const auto& s : added_)
    if (pred(s)) return &s;
  return nullptr;
}

const Value* DemoFamily::pupil(long long sid) const {
  if (sid <= 0) return nullptr;
  return findPupil([sid](const Value& s) { return json::integer(s, "student_id") == sid; });
}

bool DemoFamily::isPupil(long long sid) const { return pupil(sid) != nullptr; }

long long DemoFamily::pupilByMobile(const std::string& phone) const {
  if (phone.empty()) return 0;
  const Value* p = findPupil([&phone](const Value& s) { return json::text(s, "user_mobile") == phone; });
  return p ? json::integer(*p, "student_id") : 0;
}

std::string DemoFamily::pupilMobile(long long sid) const {
  const Value* p = pupil(sid);
  return p ? json::text(*p, "user_mobile") : std::string();
}

std::string DemoFamily::realName(long long sid) const {
  const Value* p = pupil(sid);
  return p ? json::text(*p, "real_name") : std::string();
}

long long DemoFamily::points(long long sid) const {
  const Value* p = pupil(sid);
  return p ? json::integer(*p, "integral") : 0;
}

long long DemoFamily::parentId() const {
  const auto& fam = data_->family();
  auto it = fam.FindMember("parent");
  return it == fam.MemberEnd() ? 0 : json::integer(it->value, "user_id");
}

bool DemoFamily::isLinked(long long sid) const {
  std::lock_guard lock(mutex_);
  return std::find(linked_.begin(), linked_.end(), sid) != linked_.end();
}

void DemoFamily::link(long long sid) {
  if (!isPupil(sid)) return;
  std::lock_guard lock(mutex_);
  if (std::find(linked_.begin(), linked_.end(), sid) == linked_.end()) linked_.push_back(sid);
}

std::string DemoFamily::callName(long long sid) const {
  std::lock_guard lock(mutex_);
  auto it = callNames_.find(sid);
  return it == callNames_.end() ? std::string() : it->second;
}

std::string DemoFamily::identityName(long long identityId) const {
  if (const Value* a = array(data_->family(), "identities"))
    for (const auto& i : a->GetArray())
      if (json::integer(i, "id", -1) == identityId) return json::text(i, "call_name");
  return {};
}

bool DemoFamily::chooseIdentity(long long sid, long long identityId) {
  const std::string name = identityName(identityId);
  if (name.empty() || !isPupil(sid)) return false;
  std::lock_guard lock(mutex_);
  callNames_[sid] = name;
  return true;
}

bool DemoFamily::pupilPasswordIs(long long sid, const std::string& password) const {
  if (!isPupil(sid)) return false;
  std::lock_guard lock(mutex_);
  auto it = pupilPasswords_.find(sid);
  return password == (it == pupilPasswords_.end() ? kDemoPassword : it->second);
}

void DemoFamily::setPupilPassword(long long sid, const std::string& password) {
  std::lock_guard lock(mutex_);
  pupilPasswords_[sid] = password;
}

bool DemoFamily::parentPasswordIs(const std::string& phone, const std::string& password) const {
  std::lock_guard lock(mutex_);
  auto it = parentPasswords_.find(phone);
  return password == (it == parentPasswords_.end() ? kDemoPassword : it->second);
}

void DemoFamily::setParentPassword(const std::string& phone, const std::string& password) {
  std::lock_guard lock(mutex_);
  parentPasswords_[phone] = password;
}

std::string DemoFamily::parentAvatar() const {
  std::lock_guard lock(mutex_);
  return parentAvatar_;
}

void DemoFamily::setParentAvatar(const std::string& url) {
  std::lock_guard lock(mutex_);
  parentAvatar_ = url;
}

Value DemoFamily::students(rapidjson::Document::AllocatorType& alloc) const {
  std::vector<long long> linked;
  std::map<long long, std::string> names;
  {
    std::lock_guard lock(mutex_);
    linked = linked_;
    names = callNames_;
  }
  Value out(rapidjson::kArrayType);
  for (long long sid : linked) {
    const Value* p = pupil(sid);
    if (!p) continue;
    Value s(*p, alloc);
    const std::string& name = names[sid];
    if (auto it = s.FindMember("call_name"); it != s.MemberEnd())
      it->value.SetString(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), alloc);
    else
      s.AddMember("call_name", Value(name.c_str(), alloc), alloc);
    out.PushBack(s, alloc);
  }
  return out;
}

Value DemoFamily::identities(rapidjson::Document::AllocatorType& alloc) const {
  Value out(rapidjson::kArrayType);
  if (const Value* a = array(data_->family(), "identities")) out.CopyFrom(*a, alloc);
  return out;
}

}  // namespace sandbox
