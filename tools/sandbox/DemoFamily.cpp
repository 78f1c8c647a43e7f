/*
 * Answers questions about pupils by laying changeable state over the constant demo data. Lookups
 * go through findPupil(), which searches data_ and then added_, the pupils registered since;
 * links, call names and passwords are held beside them by id or phone. addedMutex_ guards added_
 * and mutex_ guards the other changing fields. No method holds both at once: checks that need a
 * pupil come before mutex_ is taken, so there is no lock order to keep. keep() writes the state
 * out as JSON, and restore() checks all of it before replacing anything.
 */
#include "tools/sandbox/DemoFamily.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <type_traits>

#include "tools/sandbox/DemoData.h"
#include "tools/sandbox/Json.h"
#include "tools/sandbox/KeptStateFile.h"

namespace sandbox {

namespace {

using rapidjson::Value;

// Pupil accounts linked to the parent, then those that are not.
constexpr const char* kPupilLists[] = {"students", "pupils"};

// Null for a missing key as well as for a value that is no array, so callers treat both as an
// empty list. `doc` must be an object, which DemoData sees to.
const Value* array(const rapidjson::Document& doc, const char* key) {
  auto it = doc.FindMember(key);
  return it != doc.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

// keep() writes these member names and restore() looks them up, so state kept under one spelling
// can't be read back after a change here.
constexpr const char* kLinked = "linked_children";
constexpr const char* kCallNames = "call_names";
constexpr const char* kPupilPasswords = "pupil_passwords";
constexpr const char* kParentPasswords = "parent_passwords";
constexpr const char* kRegistered = "registered_pupils";

// Reads {"name": "text", ...} into `out`; false on any other shape.
bool readTexts(const Value& v, std::map<std::string, std::string>& out) {
  if (!v.IsObject())
    return false;
  // A bad value ends the loop with the earlier pairs already in `out`, so callers pass a fresh map
  // and drop it on false.
  for (const auto& m : v.GetObject()) {
    if (!m.value.IsString())
      return false;
    out[std::string(m.name.GetString(), m.name.GetStringLength())] =
        std::string(m.value.GetString(), m.value.GetStringLength());
  }
  return true;
}

// Reads {"<student id>": "text", ...} into `out`; false on any other shape.
bool readIdTexts(const Value& v, std::map<long long, std::string>& out) {
  std::map<std::string, std::string> texts;
  if (!readTexts(v, texts))
    return false;
  for (auto& [name, text] : texts) {
    // Ids are compared as numbers from here on: "07" and "7" both become 7, and the text of "7"
    // stays because the map yields it last. Names such as "0" or "x1" give 0 and fail the whole
    // object.
    const long long sid = studentId(name);
    if (sid <= 0)
      return false;
    out[sid] = std::move(text);
  }
  return true;
}

template <class Key>
Value writeTexts(const std::map<Key, std::string>& texts, rapidjson::Document::AllocatorType& a) {
  Value out(rapidjson::kObjectType);
  for (const auto& [key, text] : texts) {
    std::string name;
    if constexpr (std::is_same_v<Key, std::string>)
      name = key;
    else
      name = std::to_string(key);
    // Both strings are copied into the allocator, since `name` ends with this pass and the result
    // outlives the map.
    out.AddMember(Value(name.c_str(), a), Value(text.c_str(), a), a);
  }
  return out;
}

}  // namespace

long long studentId(const std::string& text) {
  // Eighteen digits fit in a long long (its maximum has 19), so atoll() can't overflow. "007"
  // gives 7, while "-7", " 7" and "" give 0.
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isdigit(ch); }))
    return 0;
  return std::atoll(text.c_str());
}

DemoFamily::DemoFamily(std::shared_ptr<const DemoData> data) : data_(std::move(data)) { reset(); }

void DemoFamily::addPupil(const rapidjson::Value& pupil, const std::string& password) {
  const long long sid = json::integer(pupil, "student_id");
  // An id already in use is ignored, so a registration can't replace a demo pupil or an earlier
  // registered one.
  if (sid <= 0 || isPupil(sid)) return;
  {
    std::lock_guard lock(addedMutex_);
    added_.emplace_back();
    added_.back().CopyFrom(pupil, added_.back().GetAllocator());
  }
  std::lock_guard lock(mutex_);
  // The call name is stored outside the entry because callName() and students() read it from the
  // map. An empty password adds no entry, which leaves kDemoPassword in force.
  callNames_[sid] = json::text(pupil, "call_name");
  if (!password.empty()) pupilPasswords_[sid] = password;
}

bool DemoFamily::isRegistered(long long sid) const {
  std::lock_guard lock(addedMutex_);
  for (const auto& s : added_)
    if (json::integer(s, "student_id") == sid) return true;
  return false;
}

long long DemoFamily::registeredByMobile(const std::string& phone) const {
  if (phone.empty()) return 0;
  std::lock_guard lock(addedMutex_);
  // Walks from the newest entry back, so of two registrations with one phone the later wins;
  // pupilByMobile() gives the first match instead.
  for (auto it = added_.rbegin(); it != added_.rend(); ++it)
    if (json::text(*it, "user_mobile") == phone) return json::integer(*it, "student_id");
  return 0;
}

bool DemoFamily::placeInClazz(long long sid, const rapidjson::Value& clazz) {
  std::lock_guard lock(addedMutex_);
  for (auto& s : added_) {
    if (json::integer(s, "student_id") != sid) continue;
    auto& a = s.GetAllocator();
    for (const char* key : {"clazz_id", "clazz_name", "clazz_level", "school_name"}) {
      // The old value goes even when `clazz` lacks the key, so nothing of the former class
      // lingers. The new value is copied into the pupil's own allocator and doesn't depend on
      // `clazz` afterwards.
      s.RemoveMember(key);
      if (auto it = clazz.FindMember(key); it != clazz.MemberEnd())
        s.AddMember(Value(key, a), Value(it->value, a), a);
    }
    return true;
  }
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
  // Both lists give call names, but only "students" gives links, in file order. The password maps
  // stay empty, which means kDemoPassword for everyone.
  for (const char* list : kPupilLists)
    if (const Value* a = array(data_->family(), list))
      for (const auto& s : a->GetArray()) {
        const long long sid = json::integer(s, "student_id");
        if (sid <= 0) continue;
        callNames_[sid] = json::text(s, "call_name");
        if (std::string(list) == "students") linked_.push_back(sid);
      }
}

// The demo lists are read without a lock because data_ is const. The returned pointer outlives the
// lock on added_: appending to a deque leaves its elements in place, so the pointer holds until
// reset() or restore() discards them. `pred` runs under addedMutex_ and must not call back into
// methods that take it.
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
  // Without this, an empty phone would match a pupil whose "user_mobile" is empty.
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

long long DemoFamily::clazzId(long long sid) const {
  const Value* p = pupil(sid);
  return p ? json::integer(*p, "clazz_id") : 0;
}

long long DemoFamily::grade(long long sid) const {
  const Value* p = pupil(sid);
  // A level counts only together with a class: "clazz_level" 3 with "clazz_id" 0 gives 0.
  return p && clazzId(sid) > 0 ? json::integer(*p, "clazz_level") : 0;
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
  // Checked before mutex_ is taken, as isPupil() may lock addedMutex_. Linking a child twice keeps
  // its first place in the order.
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
  // An identity whose call name is empty is refused like an unknown one. The pupil need not be
  // linked.
  if (name.empty() || !isPupil(sid)) return false;
  std::lock_guard lock(mutex_);
  callNames_[sid] = name;
  return true;
}

bool DemoFamily::pupilPasswordIs(long long sid, const std::string& password) const {
  // Without this check an unknown id would pass with kDemoPassword, because a missing map entry
  // stands for that password.
  if (!isPupil(sid)) return false;
  std::lock_guard lock(mutex_);
  auto it = pupilPasswords_.find(sid);
  return password == (it == pupilPasswords_.end() ? kDemoPassword : it->second);
}

void DemoFamily::setPupilPassword(long long sid, const std::string& password) {
  std::lock_guard lock(mutex_);
  // The id isn't checked here; an entry for an unknown one has no effect while pupilPasswordIs()
  // refuses that id.
  pupilPasswords_[sid] = password;
}

bool DemoFamily::parentPasswordIs(const std::string& phone, const std::string& password) const {
  std::lock_guard lock(mutex_);
  // A phone without an entry is matched against kDemoPassword, whether or not anything else knows
  // the phone.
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

void DemoFamily::keep(Value& out, rapidjson::Document::AllocatorType& a) const {
  Value registered(rapidjson::kArrayType);
  {
    // Registered pupils are copied under their own lock, which is released before mutex_ is taken.
    // A change made between the two shows up only in the second part.
    std::lock_guard lock(addedMutex_);
    for (const auto& s : added_)
      registered.PushBack(Value(s, a), a);
  }
  std::lock_guard lock(mutex_);
  Value linked(rapidjson::kArrayType);
  // The cast picks rapidjson's 64-bit overload, as long long and int64_t can be distinct types.
  for (long long sid : linked_)
    linked.PushBack(static_cast<int64_t>(sid), a);
  out.AddMember(rapidjson::StringRef(kLinked), linked, a);
  out.AddMember(rapidjson::StringRef(kCallNames), writeTexts(callNames_, a), a);
  out.AddMember(rapidjson::StringRef(kPupilPasswords), writeTexts(pupilPasswords_, a), a);
  out.AddMember(rapidjson::StringRef(kParentPasswords), writeTexts(parentPasswords_, a), a);
  out.AddMember(rapidjson::StringRef(kRegistered), registered, a);
}

bool DemoFamily::restore(const Value& kept, std::string* why) {
  const KeptReader read(kept, why);
  if (!read.isObject())
    return false;
  const Value* linkedList = read.member(kLinked);
  if (!linkedList)
    return false;
  if (!linkedList->IsArray())
    return read.fail(kLinked, "list of student ids");
  // Everything is read into locals up to the reset() below, so each early return leaves the family
  // as it was.
  std::vector<long long> linked;
  for (const auto& v : linkedList->GetArray()) {
    if (!v.IsInt64() || v.GetInt64() <= 0)
      return read.fail(kLinked, "list of student ids");
    linked.push_back(v.GetInt64());
  }
  std::map<long long, std::string> callNames, pupilPasswords;
  std::map<std::string, std::string> parentPasswords;
  const Value* v = read.member(kCallNames);
  if (!v)
    return false;
  if (!readIdTexts(*v, callNames))
    return read.fail(kCallNames, "object of call names by student id");
  if (!(v = read.member(kPupilPasswords)))
    return false;
  if (!readIdTexts(*v, pupilPasswords))
    return read.fail(kPupilPasswords, "object of passwords by student id");
  if (!(v = read.member(kParentPasswords)))
    return false;
  if (!readTexts(*v, parentPasswords))
    return read.fail(kParentPasswords, "object of passwords by phone");
  if (!(v = read.member(kRegistered)))
    return false;
  if (!v->IsArray())
    return read.fail(kRegistered, "list of pupils");
  std::deque<rapidjson::Document> added;
  std::vector<long long> addedIds;
  for (const auto& p : v->GetArray()) {
    // A registered pupil has an id of its own and a name, as the
    // registration made it.
    auto sid = p.IsObject() ? p.FindMember("student_id") : p.MemberEnd();
    auto name = p.IsObject() ? p.FindMember("real_name") : p.MemberEnd();
    if (!p.IsObject() || sid == p.MemberEnd() || !sid->value.IsInt64() ||
        sid->value.GetInt64() <= 0 || name == p.MemberEnd() || !name->value.IsString())
      return read.fail(kRegistered, "list of pupils each with a \"student_id\" and a \"real_name\"");
    const long long id = sid->value.GetInt64();
    // Only the demo lists are searched, not isPupil(): that would also find the pupils now in
    // added_, which this call replaces, and state restored over itself would be refused. Ids
    // repeated within the kept list are caught through addedIds.
    bool demo = false;
    for (const char* list : kPupilLists)
      if (const Value* a = array(data_->family(), list))
        for (const auto& s : a->GetArray())
          demo |= json::integer(s, "student_id") == id;
    if (demo || std::find(addedIds.begin(), addedIds.end(), id) != addedIds.end())
      return read.fail(kRegistered, "list of pupils with ids of their own");
    addedIds.push_back(id);
    added.emplace_back();
    added.back().CopyFrom(p, added.back().GetAllocator());
  }

  // From here on nothing is refused. reset() brings back the demo call names and empties the
  // passwords and the avatar.
  reset();
  {
    std::lock_guard lock(addedMutex_);
    added_ = std::move(added);
  }
  // The registered pupils must be in added_ by now, or isPupil() would drop their links. Kept
  // links 7, 9, 7 with no pupil 9 become just 7.
  std::vector<long long> known;
  for (long long sid : linked)
    if (isPupil(sid) && std::find(known.begin(), known.end(), sid) == known.end())
      known.push_back(sid);
  std::lock_guard lock(mutex_);
  // The kept links replace the demo's whole list, whereas call names are laid over it one by one,
  // so a pupil the kept state doesn't mention keeps the name from family.json.
  linked_ = std::move(known);
  for (auto& [sid, name] : callNames)
    callNames_[sid] = std::move(name);
  pupilPasswords_ = std::move(pupilPasswords);
  parentPasswords_ = std::move(parentPasswords);
  return true;
}

Value DemoFamily::students(rapidjson::Document::AllocatorType& alloc) const {
  // Copies are taken so that mutex_ is free again before pupil() locks addedMutex_.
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
    // The call name in the entry is the original one, so the current name overwrites it in the
    // copy. An id without a name gets an empty one.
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
