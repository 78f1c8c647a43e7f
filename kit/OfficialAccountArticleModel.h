#pragma once
// One article of an official account, filled by the model mapping.

#include <optional>
#include <string>

#include "kit/OVModel.h"
#include "platform/objc/Object.h"

class OfficialAccountArticleModel : public objc::Object, public OVModelCoding {
  OBJC_CLASS(OfficialAccountArticleModel, objc::Object)
  std::optional<std::string> imgUrl;
  std::optional<std::string> articleTitle;
  std::optional<std::string> bundleId;
  std::optional<std::string> updateTime;
  std::optional<std::string> articleUrl;
  // The source dictionary as pretty JSON text.
  std::optional<std::string> ov_orgData;
};
