/*
 * Declares an article's properties to the object runtime, archives its texts, and supplies the
 * archive helpers that the other official-account models use too. The helpers tolerate gaps: an
 * absent text or list is normal, and only a value of the wrong kind in place of a list counts as
 * failure.
 */
#include "kit/OfficialAccountArticleModel.h"

#include "platform/objc/ClassBuilder.h"
#include "platform/objc/Runtime.h"

OBJC_IMPLEMENT(OfficialAccountArticleModel) {
  OBJC_PROPERTY(imgUrl, "C,N");
  OBJC_PROPERTY(articleTitle, "C,N");
  OBJC_PROPERTY(bundleId, "C,N");
  OBJC_PROPERTY(updateTime, "C,N");
  OBJC_PROPERTY(articleUrl, "C,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
}

namespace ov::officialaccount {

void encodeText(ns::Coder& coder, const std::optional<std::string>& text, const char* key) {
  if (text)
    coder.encodeValue(ns::Value(*text), key);
}

std::optional<std::string> decodeText(const ns::Coder& coder, const char* key) {
  // A missing key and a value of another type both end as no text, so the caller cannot tell them
  // apart.
  const ns::Value& v = coder.decodeValue(key);
  if (!v.isString())
    return std::nullopt;
  return v.string();
}

bool decodeObjects(const ns::Coder& coder, const char* key, objc::Class* cls, ns::Value& out) {
  const ns::Value& list = coder.decodeValue(key);
  // Set before the checks, so the caller's old content is gone on every path, including the one
  // returning false.
  out = ns::Value::array();
  if (list.isNil())
    return true;
  if (!list.isArray())
    return false;
  for (const auto& item : list.items()) {
    // A list of two articles and one string gives two articles and still succeeds.
    if (objc::isKindOf(item, cls))
      out.push(item);
  }
  return true;
}

}  // namespace ov::officialaccount

void OfficialAccountArticleModel::encodeWithCoder(ns::Coder& coder) const {
  using ov::officialaccount::encodeText;
  encodeText(coder, imgUrl, "imgUrl");
  encodeText(coder, articleTitle, "articleTitle");
  encodeText(coder, bundleId, "bundleId");
  encodeText(coder, updateTime, "updateTime");
  encodeText(coder, articleUrl, "articleUrl");
}

bool OfficialAccountArticleModel::initWithCoder(const ns::Coder& coder) {
  using ov::officialaccount::decodeText;
  imgUrl = decodeText(coder, "imgUrl");
  articleTitle = decodeText(coder, "articleTitle");
  bundleId = decodeText(coder, "bundleId");
  updateTime = decodeText(coder, "updateTime");
  articleUrl = decodeText(coder, "articleUrl");
  // No field is required: an archive without any of these keys reads back as an article with no
  // texts.
  return true;
}
