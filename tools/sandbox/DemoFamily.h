#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace sandbox {

class DemoData;

// A student id as sent or kept as text: decimal digits (leading zeros
// allowed, at most 18); 0 for anything else.
long long studentId(const std::string& text);

// The changing side of the demo family: which pupil accounts are linked to the
// parent, the call name the parent chose for each, the passwords of the
// pupils and of parent phones, and the parent's uploaded avatar. Starts from
// family.json ("students" linked, "pupils" not) and goes back there on
// reset(). Thread-safe.
class DemoFamily {
 public:
  // Every account's password until it is changed.
  static constexpr const char* kDemoPassword = "123456";

  explicit DemoFamily(std::shared_ptr<const DemoData> data);

  void reset();

  // A pupil account the registration API just made: from now on it is known
  // like the demo's own unlinked pupils (until reset()). `pupil` holds the
  // fields of a "pupils" entry of family.json.
  void addPupil(const rapidjson::Value& pupil, const std::string& password);
  // A pupil addPupil() made.
  bool isRegistered(long long sid) const;
  // The pupil addPupil() made last with the account phone `phone`; 0 when none.
  long long registeredByMobile(const std::string& phone) const;
  // Puts a registered pupil in the class `clazz` (its "clazz_id",
  // "clazz_name", "clazz_level" and "school_name"); false for any other pupil.
  bool placeInClazz(long long sid, const rapidjson::Value& clazz);

  // A pupil account (linked or not) with this student id.
  bool isPupil(long long sid) const;
  // The pupil whose account phone is `phone`; 0 when none.
  long long pupilByMobile(const std::string& phone) const;
  std::string pupilMobile(long long sid) const;
  std::string realName(long long sid) const;
  long long points(long long sid) const;
  // The pupil's class and its grade ("clazz_level"); 0 for a pupil in none.
  long long clazzId(long long sid) const;
  long long grade(long long sid) const;
  long long parentId() const;

  bool isLinked(long long sid) const;
  void link(long long sid);
  std::string callName(long long sid) const;
  // The call name of identity `identityId`; empty when there is no such identity.
  std::string identityName(long long identityId) const;
  // Sets the child's call name from an identity; false for an unknown identity.
  bool chooseIdentity(long long sid, long long identityId);

  bool pupilPasswordIs(long long sid, const std::string& password) const;
  void setPupilPassword(long long sid, const std::string& password);
  bool parentPasswordIs(const std::string& phone, const std::string& password) const;
  void setParentPassword(const std::string& phone, const std::string& password);

  // The parent's picture as the last avatar upload made it; empty until one
  // (the demo data's then stands).
  std::string parentAvatar() const;
  void setParentAvatar(const std::string& url);

  // What the family holds beyond the demo data, as members of the object
  // `out`: "linked_children" (ids in link order), "call_names" and
  // "pupil_passwords" (by id), "parent_passwords" (by phone) and
  // "registered_pupils" (the entries addPupil() took). The avatar is the
  // app API's to keep.
  void keep(rapidjson::Value& out, rapidjson::Document::AllocatorType& alloc) const;
  // The demo data's family with what keep() wrote on top. False with a
  // reason (naming the member) on a member missing or of another shape, and
  // then nothing changed. A linked child the pupils no longer have is left out.
  bool restore(const rapidjson::Value& kept, std::string* why);

  // The linked children in link order, each as the user info lists it.
  rapidjson::Value students(rapidjson::Document::AllocatorType& alloc) const;
  // {"id", "call_name"} of every identity a parent may choose.
  rapidjson::Value identities(rapidjson::Document::AllocatorType& alloc) const;

 private:
  // The first pupil account (linked ones first) for which `pred` holds.
  template <class Pred>
  const rapidjson::Value* findPupil(Pred pred) const;
  const rapidjson::Value* pupil(long long sid) const;

  std::shared_ptr<const DemoData> data_;
  mutable std::mutex mutex_;
  std::vector<long long> linked_;
  std::map<long long, std::string> callNames_;
  std::map<long long, std::string> pupilPasswords_;
  std::map<std::string, std::string> parentPasswords_;
  std::string parentAvatar_;
  // Registered pupils; a deque keeps the entries where they are. An entry
  // changes only under addedMutex_ (placeInClazz()).
  mutable std::mutex addedMutex_;
  std::deque<rapidjson::Document> added_;
};

}  // namespace sandbox
