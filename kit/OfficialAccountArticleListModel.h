#pragma once
// One article list of an official account; its articles are
// OfficialAccountArticleModel objects.

#include <optional>
#include <string>

#include "kit/OVModel.h"
#include "platform/objc/Object.h"

class OfficialAccountArticleListModel : public objc::Object, public OVModelCoding {
  OBJC_CLASS(OfficialAccountArticleListModel, objc::Object)
  // An array of OfficialAccountArticleModel.
  ns::Value articles;
  std::optional<std::string> bundleId;
  std::optional<std::string> updateTime;
  std::optional<std::string> status;
  std::optional<std::string> ov_orgData;
};
