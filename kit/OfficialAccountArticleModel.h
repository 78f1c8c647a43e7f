#pragma once
// One article of an official account, filled by the model mapping and kept
// by keyed archiving under the keys "imgUrl", "articleTitle", "bundleId",
// "updateTime" and "articleUrl" (the mapping source is not archived).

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

  void encodeWithCoder(ns::Coder& coder) const override;
  bool initWithCoder(const ns::Coder& coder) override;
};

// Keyed-archive helpers of the official-account models.
namespace ov::officialaccount {
// Writes the text under the key; nothing for no text.
void encodeText(ns::Coder& coder, const std::optional<std::string>& text, const char* key);
// The text under the key; none when it is missing or not a text.
std::optional<std::string> decodeText(const ns::Coder& coder, const char* key);
// The objects of class `cls` in the list under the key, in order; other
// elements are dropped. False when the key holds something that is no list.
bool decodeObjects(const ns::Coder& coder, const char* key, objc::Class* cls, ns::Value& out);
}  // namespace ov::officialaccount
