#pragma once
// An official account, filled from the account's API reply with
// modelWithJSON; its article lists are OfficialAccountArticleListModel
// objects. Archived in `disk` under "OfficialAccountModelArchiveKey_" + the
// account id.

#include <memory>
#include <optional>
#include <string>

#include "kit/OVDiskCache.h"
#include "kit/OVModel.h"
#include "platform/objc/Object.h"

inline constexpr const char* kOfficialAccountModelArchiveKeyPrefix =
    "OfficialAccountModelArchiveKey_";

class OfficialAccountModel : public objc::Object, public OVModelCoding {
  OBJC_CLASS(OfficialAccountModel, objc::Object)
  // An array of OfficialAccountArticleListModel.
  ns::Value articleList;
  std::optional<std::string> ov_orgData;
  // Not mapped: the cache the model is archived in.
  std::shared_ptr<OVDiskCache> disk;
};
