#pragma once
// The article feed of one official account, filled from the feed reply with
// modelWithJSON; its bundles are OfficialAccountArticleListModel objects.
// Kept per account in an OVDiskCache rooted at Documents/
// "OVOfficialAccountDiskCache", under "OfficialAccountModelArchiveKey_" + the
// account id, by keyed archiving of "articleList" alone.

#include <memory>
#include <optional>
#include <string>

#include "kit/OVDiskCache.h"
#include "kit/OVModel.h"
#include "platform/objc/Object.h"

inline constexpr const char* kOfficialAccountModelArchiveKeyPrefix =
    "OfficialAccountModelArchiveKey_";
inline constexpr const char* kOfficialAccountDiskCacheFolder = "OVOfficialAccountDiskCache";

class OfficialAccountModel : public objc::Object, public OVModelCoding {
  OBJC_CLASS(OfficialAccountModel, objc::Object)
  // An array of OfficialAccountArticleListModel, in display order.
  ns::Value articleList;
  std::optional<std::string> ov_orgData;
  // Not mapped: the cache the model is kept in (see diskCache()).
  std::shared_ptr<OVDiskCache> disk;

  // "OfficialAccountModelArchiveKey_" + the account id.
  static std::string archiveKeyWithAccountId(const std::string& accountId);
  // <Documents>/OVOfficialAccountDiskCache of the current app home.
  static std::string diskCachePath();
  // The feed kept for the account; null when none is kept or the kept one
  // cannot be read back (a corrupt or foreign archive). Never a fresh model.
  static std::shared_ptr<OfficialAccountModel> initWithAccountId(const std::string& accountId);

  // The cache, made on first use.
  OVDiskCache& diskCache();
  // Keeps only the bundles that are not offline, in reverse order (the
  // reply's last bundle first), makes them the articleList and stores the
  // whole model under the account's key. False when nothing could be stored
  // (the old kept feed then stays).
  bool saveModelToCacheWithAccountId(const std::string& accountId);
  // The number of bundles (0 when articleList is no list).
  size_t bundleCount() const;

  void encodeWithCoder(ns::Coder& coder) const override;
  // False (the model reads as nil) when "articleList" is missing or no list.
  bool initWithCoder(const ns::Coder& coder) override;
};
