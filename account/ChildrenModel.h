#pragma once
// One child linked to the parent account, as the server sends it (an entry of
// the user info's "students") and as the current child is stored. Every field
// maps to the JSON key of its own name; a missing key leaves the default (nil
// text, integer 0). Note the city code's key is "city_cody".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"

// Posted with the new current child's dictionary as user info after a switch.
inline constexpr const char* kSelectedChildNoti = "kSelectedChildNoti";

class ChildrenModel : public objc::Object {
  OBJC_CLASS(ChildrenModel, objc::Object)
  int64_t city_cody = 0;
  std::optional<std::string> city_name;
  int64_t clazz_id = 0;
  std::optional<std::string> clazz_level;
  std::optional<std::string> clazz_name;
  int64_t county_code = 0;
  std::optional<std::string> county_name;
  std::optional<std::string> img_url;
  int64_t integral = 0;
  int64_t province_code = 0;
  std::optional<std::string> province_name;
  std::optional<std::string> real_name;
  int64_t school_id = 0;
  std::optional<std::string> school_name;
  int64_t student_id = 0;
  std::optional<std::string> user_mobile;
  std::optional<std::string> call_name;

  // A model from a child dictionary; an empty model for anything else.
  static std::shared_ptr<ChildrenModel> fromDictionary(const ns::Value& dict);
  // The dictionary of every property under its own name (nil texts left out).
  ns::Value toDictionary() const;
};
