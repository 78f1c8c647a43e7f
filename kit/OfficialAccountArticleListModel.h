#pragma once
// One bundle of articles of an official account; its articles are
// OfficialAccountArticleModel objects. Kept by keyed archiving under the keys
// "articles", "bundleId", "updateTime" and "status" (the mapping source is
// not archived).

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
  // "offline" (any letter case) takes the bundle off the feed.
  std::optional<std::string> status;
  std::optional<std::string> ov_orgData;

  // Whether the status says the bundle was taken off.
  bool isOffline() const;

  void encodeWithCoder(ns::Coder& coder) const override;
  // False (the bundle reads as nil) when "articles" is there but no list.
  bool initWithCoder(const ns::Coder& coder) override;
};
