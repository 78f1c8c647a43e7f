#pragma once
// Reply of the phone binding check, mapped with the kit's JSON mapper; the
// array "users" holds OVRegisterIfBindedUser records.

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"

// One pupil already bound to the phone.
class OVRegisterIfBindedUser : public objc::Object {
  OBJC_CLASS(OVRegisterIfBindedUser, objc::Object)
  std::optional<std::string> nick_name;
  std::optional<std::string> avatar_url;
};

class OVRegisterIfBinded : public objc::Object {
  OBJC_CLASS(OVRegisterIfBinded, objc::Object)
  bool student_mobile_binded = false;
  bool parent_mobile_binded = false;
  ns::Value users;  // array of OVRegisterIfBindedUser
};
