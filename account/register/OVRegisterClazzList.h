#pragma once
// Class-lookup records of a teacher's classes, mapped with the kit's JSON
// mapper; the array "clazz_list" holds OVRegisterClazz records.

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"

class OVRegisterClazz : public objc::Object {
  OBJC_CLASS(OVRegisterClazz, objc::Object)
  std::optional<std::string> clazz_name;
  ns::Value clazz_id;      // number
  ns::Value clazz_status;  // number; 1 when the class can be joined
  std::optional<std::string> ktwelve;  // "PRIMARY_SCHOOL", "JUNIOR_SCHOOL", "SENIOR_SCHOOL"
};

class OVRegisterClazzList : public objc::Object {
  OBJC_CLASS(OVRegisterClazzList, objc::Object)
  ns::Value clazz_list;  // array of OVRegisterClazz
  ns::Value teacher_id;  // number
  std::optional<std::string> teacher_name;
  std::optional<std::string> school_name;
  std::optional<std::string> subject;
};
