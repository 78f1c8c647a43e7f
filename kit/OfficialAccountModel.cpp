/*
 * Holds an account's article feed and moves it between memory and a disk cache. After the feed is
 * filled, saveModelToCacheWithAccountId filters and reverses the bundles and stores them under the
 * account's key; initWithAccountId reads that entry back already in display order. Both directions
 * use the same folder and key builders, so a change to either orphans the feeds already stored.
 */
#include "kit/OfficialAccountModel.h"

#include "kit/OfficialAccountArticleListModel.h"
#include "kit/OfficialAccountArticleModel.h"
#include "platform/foundation/AppHome.h"
#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(OfficialAccountModel) {
  OBJC_OBJECT_PROPERTY(articleList, NSArray, "&,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  // Tells the model mapping which class to build for the elements of "articleList".
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict(
        {{"articleList", objc::classValue(OfficialAccountArticleListModel::objcClass())}});
  });
}

std::string OfficialAccountModel::archiveKeyWithAccountId(const std::string& accountId) {
  return kOfficialAccountModelArchiveKeyPrefix + accountId;
}

std::string OfficialAccountModel::diskCachePath() {
  return ns::AppHome::documents() + "/" + kOfficialAccountDiskCacheFolder;
}

OVDiskCache& OfficialAccountModel::diskCache() {
  // The folder is worked out once, on the first call; later calls keep the same cache object.
  if (!disk)
    disk = std::make_shared<OVDiskCache>(diskCachePath());
  return *disk;
}

std::shared_ptr<OfficialAccountModel> OfficialAccountModel::initWithAccountId(
    const std::string& accountId) {
  auto cache = std::make_shared<OVDiskCache>(diskCachePath());
  // An entry that is missing or holds an object of another class gives null here.
  auto kept = cache->objectForKey(ns::Value(archiveKeyWithAccountId(accountId)))
                  .objectAs<OfficialAccountModel>();
  // The loaded model takes over the cache just opened, so a later save does not make another.
  if (kept)
    kept->disk = cache;
  return kept;
}

size_t OfficialAccountModel::bundleCount() const {
  return articleList.isArray() ? articleList.count() : 0;
}

bool OfficialAccountModel::saveModelToCacheWithAccountId(const std::string& accountId) {
  ns::Value shown = ns::Value::array();
  if (articleList.isArray()) {
    const auto& bundles = articleList.items();
    // Bundles A, B (offline), C become C, A. Each call reverses again, so call it once per filled
    // feed: a second call on the same model would give A, C.
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
      auto bundle = it->objectAs<OfficialAccountArticleListModel>();
      if (bundle && !bundle->isOffline())
        shown.push(*it);
    }
  }
  // The in-memory list changes before the store is attempted, so it stays filtered and reversed
  // even when false is returned.
  articleList = shown;
  // The archive holds the bundles alone, so a model carrying them stands in
  // for this one.
  auto kept = std::make_shared<OfficialAccountModel>();
  kept->articleList = articleList;
  return diskCache().setObject(ns::Value(kept), ns::Value(archiveKeyWithAccountId(accountId)));
}

void OfficialAccountModel::encodeWithCoder(ns::Coder& coder) const {
  if (articleList.isArray())
    coder.encodeValue(articleList, "articleList");
}

bool OfficialAccountModel::initWithCoder(const ns::Coder& coder) {
  // decodeObjects accepts a missing key as an empty list, so absence has to be refused here for
  // initWithAccountId to see no feed.
  if (!coder.decodeValue("articleList").isArray())
    return false;
  return ov::officialaccount::decodeObjects(
      coder, "articleList", OfficialAccountArticleListModel::objcClass(), articleList);
}
