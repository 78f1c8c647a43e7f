/*
 * Reads the extension dictionary of a card message into decisions and builds the extensions the
 * app itself writes. Readers first settle a kind: row() goes by the UI kind, while titles, taps
 * and targets go by effectiveKind(), so a card can look one way and act another. The writers fill
 * the same keys that the readers test. No state is held here; only the flower mark reaches outside
 * the dictionary, to the homework id record.
 */
#include "chat/CustomMessageExt.h"

#include <string_view>

#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "feed/HomeworkIds.h"
#include "kit/Additions/DictionaryAdditions.h"

namespace {

using Ext = CustomMessageExt;

// A key's value as text: "" when missing or null.
std::string extText(const ns::Value& ext, const char* key) {
  const ns::Value& v = ext[key];
  return v.isNilOrNull() ? std::string() : v.stringValue();
}

bool isOneOf(const std::string& kind, std::initializer_list<std::string_view> kinds) {
  for (auto k : kinds)
    if (kind == k)
      return true;
  return false;
}

// Gives the with... writers something to set keys on: an extension that is null or not a
// dictionary is replaced by an empty one, and its old value is dropped.
ns::Value dictionary(ns::Value ext) {
  return ext.isDictionary() ? ext : ns::Value::dict();
}

}  // namespace

std::string CustomMessageExt::uiKind(const ns::Value& ext) {
  return extText(ext, kUiTypeKey);
}

bool CustomMessageExt::isKnownUiKind(const std::string& kind) {
  return isOneOf(kind, {kUiCheckHomework, kUiNotify, kUiRecommendRadio, kUiCommonTemplate,
                        kUiHintMessage, kUiShare});
}

bool CustomMessageExt::isPresentUiKind(const std::string& kind) {
  return GlobalUtils::isLegalString(ns::Value(kind));
}

std::string CustomMessageExt::effectiveKind(const ns::Value& ext) {
  // Placeholder texts fall through too: type "(null)" with UI kind "type_notify" gives
  // "type_notify".
  if (GlobalUtils::isLegalString(ext[kTypeKey]))
    return extText(ext, kTypeKey);
  return uiKind(ext);
}

CustomMessageExt::Row CustomMessageExt::row(const ns::Value& ext) {
  // The key's presence decides, whatever it holds (a JSON null as well).
  if (ext.isDictionary() && ext.contains(kIsBigExpressionKey))
    return Row::BigEmotion;
  const std::string kind = uiKind(ext);
  // An absent kind must pass before the known-kind test, or plain messages would be hidden. So ""
  // and "(null)" give Message, while an unlisted "type_x" gives Hidden.
  if (!isPresentUiKind(kind) || isKnownUiKind(kind))
    return Row::Message;
  return Row::Hidden;
}

std::optional<std::string> CustomMessageExt::listTitle(const ns::Value& ext, bool imageBody) {
  const std::string kind = effectiveKind(ext);
  // The body type splits the kinds: a share kind gets its title only on an image body, and the
  // homework, notice and voice kinds only on a text body.
  if (imageBody) {
    if (isOneOf(kind, {kMessageShare, kUiShare}))
      return kShareListTitle;
    return std::nullopt;
  }
  if (kind == kMessageHomework)
    return kHomeworkListTitle;
  if (isOneOf(kind, {kMessageNotify, kUiNotify}))
    return kNotifyListTitle;
  if (kind == kMessageRecommendRadio)
    return kRecommendRadioListTitle;
  return std::nullopt;
}

bool CustomMessageExt::opensOnTap(const ns::Value& ext, bool imageBody) {
  const std::string kind = effectiveKind(ext);
  if (imageBody)
    return isOneOf(kind, {kMessageShare, kUiShare});
  // Wider than listTitle(): a common card opens on a tap although it has no list title.
  return isOneOf(
      kind, {kMessageHomework, kMessageNotify, kMessageCommon, kMessageRecommendRadio, kUiNotify});
}

CustomMessageExt::CardTarget CustomMessageExt::cardTarget(const ns::Value& ext,
                                                          int64_t studentId,
                                                          const std::string& groupId) {
  const std::string kind = effectiveKind(ext);
  CardTarget target;
  if (!GlobalUtils::isLegalString(ext[kUrlKey])) {
    // Without a page only a homework card leads somewhere: the child's feed.
    if (kind == kMessageHomework)
      target.kind = CardTarget::Kind::HomeworkFeed;
    return target;
  }
  target.kind = CardTarget::Kind::Page;
  target.url = extText(ext, kUrlKey);
  // Any member can send card keys: the child and the group go only to the
  // platform's own pages. A foreign link keeps its address as sent (it
  // leaves the app through the system browser).
  if (!StartupSettings::isInAppWebLink(target.url))
    return target;
  // For child 42 and group "g1", an accepted address ending in "?id=7" ends in "?id=7&sid=42", and
  // for a share card in "?id=7&sid=42&quil_lon_group_id=g1".
  target.url += "&sid=" + std::to_string(studentId);
  if (isOneOf(kind, {kMessageShare, kUiShare, kMessageRecommendRadio}))
    target.url += "&quil_lon_group_id=" + groupId;
  return target;
}

std::optional<ns::Value> CustomMessageExt::praiseVoteParameters(const ns::Value& ext,
                                                                int64_t studentId,
                                                                const std::string& groupId) {
  const ns::Value& action = ext[kTypeActionKey];
  // The action alone picks the id key. A card with a legal action but no legal type id gives
  // nullopt, even if it carries a share id.
  const ns::Value& item = GlobalUtils::isLegalString(action) ? ext[kTypeIdKey] : ext[kShareIdKey];
  if (!GlobalUtils::isLegalString(item))
    return std::nullopt;
  return ns::Value::dict({{"sid", studentId},
                          {"type_id", item.stringValue()},
                          {"vote_type", extText(ext, kTypeActionKey)},
                          {"quil_lon_group_id", groupId}});
}

bool CustomMessageExt::isPraised(const ns::Value& ext) {
  return ext[kIsPraiseKey].boolValue();
}

ns::Value CustomMessageExt::shareExt(const ns::Value& request, bool photoCaptured) {
  auto field = [&](const char* name) {
    return ov::dict::objectForNULLKey(request, name).stringValue();
  };
  // Stored under both id keys: shareExt() also sets an action, so praiseVoteParameters() reads the
  // type id. An empty share id therefore yields no vote.
  const std::string shareId = field("shareId");
  return ns::Value::dict({{kUiTypeKey, kUiShare},
                          {kTypeKey, kMessageShare},
                          {kTitleKey, field("title")},
                          {kUrlKey, field("shareUrl")},
                          {kContentKey, field("content")},
                          {kImageShowKey, photoCaptured},
                          {kShareIdKey, shareId},
                          {kTypeIdKey, shareId},
                          {kTypeActionKey, kActionHomeworkShare}});
}

// The UI kind is a known one, so row() keeps the hint visible; its message kind has no list title
// and does not open on a tap.
ns::Value CustomMessageExt::hintExt() {
  return ns::Value::dict({{kUiTypeKey, kUiHintMessage}, {kTypeKey, kMessagePraise}});
}

ns::Value CustomMessageExt::withPraiseMark(ns::Value ext) {
  ext = dictionary(std::move(ext));
  ext.set(kIsPraiseKey, true);
  return ext;
}

ns::Value CustomMessageExt::withFlowerMark(ns::Value ext, const std::string& homeworkId) {
  ext = dictionary(std::move(ext));
  ext.set(kIsSendFlowerKey, true);
  if (!homeworkId.empty())
    feed::saveHomeworkId(homeworkId);
  return ext;
}

ns::Value CustomMessageExt::withBigEmotion(ns::Value ext, const std::string& expressionId) {
  ext = dictionary(std::move(ext));
  ext.set(kExpressionIdKey, expressionId);
  // row() tests for this key before any UI kind, so the message is drawn as a big emotion even if
  // `ext` also holds a card's keys.
  ext.set(kIsBigExpressionKey, true);
  return ext;
}
