/*
 * Declares the properties of an article bundle to the object runtime and archives the bundle field
 * by field. Text fields and the article list go through the helpers shared with the article model,
 * so missing texts are skipped on writing and come back as no value.
 */
#include "kit/OfficialAccountArticleListModel.h"

#include <algorithm>
#include <cctype>

#include "kit/OfficialAccountArticleModel.h"
#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(OfficialAccountArticleListModel) {
  OBJC_OBJECT_PROPERTY(articles, NSArray, "&,N");
  OBJC_PROPERTY(bundleId, "C,N");
  OBJC_PROPERTY(updateTime, "C,N");
  OBJC_PROPERTY(status, "C,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  // Names the element class of "articles", so the model mapping can turn its dictionaries into
  // article objects.
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict(
        {{"articles", objc::classValue(OfficialAccountArticleModel::objcClass())}});
  });
}

bool OfficialAccountArticleListModel::isOffline() const {
  if (!status)
    return false;
  std::string lower = *status;
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char may hold for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "offline";
}

void OfficialAccountArticleListModel::encodeWithCoder(ns::Coder& coder) const {
  using ov::officialaccount::encodeText;
  if (articles.isArray())
    coder.encodeValue(articles, "articles");
  encodeText(coder, bundleId, "bundleId");
  encodeText(coder, updateTime, "updateTime");
  encodeText(coder, status, "status");
}

bool OfficialAccountArticleListModel::initWithCoder(const ns::Coder& coder) {
  using ov::officialaccount::decodeText;
  // Checked first, so a bundle with a malformed list is refused before its texts are read. A
  // missing list passes and leaves articles empty.
  if (!ov::officialaccount::decodeObjects(coder, "articles",
                                          OfficialAccountArticleModel::objcClass(), articles))
    return false;
  bundleId = decodeText(coder, "bundleId");
  updateTime = decodeText(coder, "updateTime");
  status = decodeText(coder, "status");
  return true;
}
