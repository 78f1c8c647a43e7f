#pragma once

#include <string>

#include <rapidjson/document.h>

namespace sandbox {

// The demo data set: readable JSON files under tools/sandbox/data/.
class DemoData {
 public:
  // Every document starts as an empty object.
  DemoData();
  // Reads every file of the set from `dir`; false with a reason on a missing or
  // malformed file, and then every document is an empty object again.
  bool load(const std::string& dir, std::string* error = nullptr);

  // The data folder of this checkout ($ORVANTA_SANDBOX_DATA overrides it).
  static std::string defaultDir();

  const rapidjson::Document& family() const { return family_; }
  const rapidjson::Document& appApi() const { return appApi_; }
  const rapidjson::Document& feed() const { return feed_; }
  const rapidjson::Document& notices() const { return notices_; }
  const rapidjson::Document& textbooks() const { return textbooks_; }
  const rapidjson::Document& registration() const { return registration_; }
  const rapidjson::Document& webRoutes() const { return webRoutes_; }
  // The IM service's demo users, groups, rosters and stored messages.
  const rapidjson::Document& im() const { return im_; }

 private:
  void clear();
  rapidjson::Document family_, appApi_, feed_, notices_, textbooks_, registration_, webRoutes_,
      im_;
};

}  // namespace sandbox
