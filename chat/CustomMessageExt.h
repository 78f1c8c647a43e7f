#pragma once
// The card messages of the class-group chats. A card is an ordinary text or
// image message whose extension dictionary carries the keys below. Two rules
// decide what a message is: the UI kind ("ov_message_ui_type" and nothing
// else) decides how a card looks; the effective kind ("ov_message_type" when
// it is a legal text, else the UI kind) decides what it says and does. The
// cells, the class-group list and the chat screen read the cards only
// through the decisions here, and the app writes extensions only through the
// writers here. Comparisons are exact; nothing is trimmed or lower-cased.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class CustomMessageExt {
 public:
  // Keys.
  static constexpr const char* kUiTypeKey = "ov_message_ui_type";
  static constexpr const char* kTypeKey = "ov_message_type";
  static constexpr const char* kTitleKey = "ov_message_title";
  static constexpr const char* kContentKey = "ov_message_content";
  static constexpr const char* kUrlKey = "ov_message_url";
  static constexpr const char* kImageShowKey = "ov_message_image_show";
  static constexpr const char* kHomeworkStatusKey = "ov_message_homework_status";
  static constexpr const char* kIsPraiseKey = "ov_message_is_praise";
  static constexpr const char* kIsSendFlowerKey = "ov_message_is_send_flower";
  static constexpr const char* kShareIdKey = "ov_message_share_id";
  static constexpr const char* kTypeIdKey = "ov_message_type_id";
  static constexpr const char* kTypeActionKey = "ov_message_type_action";
  static constexpr const char* kExpressionIdKey = "qx_expression_id";
  static constexpr const char* kIsBigExpressionKey = "qx_is_big_expression";
  // A local mark of voice messages (played once), written by the chat
  // screen; not a card key.
  static constexpr const char* kIsPlayedKey = "isPlayed";

  // UI kinds.
  static constexpr const char* kUiCheckHomework = "type_check_hw";
  static constexpr const char* kUiNotify = "type_notify";
  static constexpr const char* kUiRecommendRadio = "type_recommend_radio";
  static constexpr const char* kUiCommonTemplate = "type_common_template";
  static constexpr const char* kUiHintMessage = "type_hint_message";
  static constexpr const char* kUiShare = "type_share";

  // Message kinds.
  static constexpr const char* kMessageHomework = "MESSAGE_HOMEWORK";
  static constexpr const char* kMessageNotify = "MESSAGE_NOTIFY";
  static constexpr const char* kMessageRecommendRadio = "MESSAGE_RECOMMEND_RADIO";
  static constexpr const char* kMessageCommon = "MESSAGE_COMMON";
  static constexpr const char* kMessagePraise = "MESSAGE_PRAISE";
  static constexpr const char* kMessageShare = "MESSAGE_SHARE";

  // Other values.
  static constexpr const char* kStatusNew = "NEW";
  static constexpr const char* kStatusCheckFinish = "CHECK_FINISH";
  static constexpr const char* kStatusCheckUnfinish = "CHECK_UNFINISH";
  static constexpr const char* kActionHomeworkShare = "HOMEWORK_SHARE";

  // List titles of the class-group list.
  static constexpr const char* kHomeworkListTitle = "[在线作业]";
  static constexpr const char* kNotifyListTitle = "[老师通知]";
  static constexpr const char* kRecommendRadioListTitle = "[语音推荐]";
  static constexpr const char* kShareListTitle = "[作业共享]";

  // --- the two rules ---

  // The value of "ov_message_ui_type" as text ("" when missing or null).
  static std::string uiKind(const ns::Value& ext);
  // One of the six UI kinds.
  static bool isKnownUiKind(const std::string& kind);
  // Whether a UI kind is there at all: a legal text ("", "(null)" and
  // "<null>" count as none). Only a present kind gets a card's look.
  static bool isPresentUiKind(const std::string& kind);
  // "ov_message_type" when it is a legal text, else the UI kind ("" when
  // neither is there).
  static std::string effectiveKind(const ns::Value& ext);

  // --- reader decisions ---

  // How the chat screen draws a message's row.
  enum class Row {
    BigEmotion,  // "qx_is_big_expression" present (any value, null too)
    Message,     // the base message cell: no UI kind, or a known one
    Hidden,      // a legal UI kind that is none of the six: empty, height 0
  };
  static Row row(const ns::Value& ext);
  // The class-group list's second line for a card: nullopt means the
  // message's own text (text body) or the image label (image body).
  static std::optional<std::string> listTitle(const ns::Value& ext, bool imageBody);
  // Whether a tap on the card opens it (also: a plain image tap that opens
  // no image viewer, for share cards).
  static bool opensOnTap(const ns::Value& ext, bool imageBody);

  // Where opening a card leads.
  struct CardTarget {
    enum class Kind { None, Page, HomeworkFeed } kind = Kind::None;
    std::string url;  // for Page
  };
  // "<url>&sid=<child>", then "&quil_lon_group_id=<group>" for the share
  // and voice-recommendation kinds; a homework card without a legal URL
  // opens the homework feed; any other card without one opens nothing. The
  // child and group are added only to links the in-app web screen accepts
  // (StartupSettings::isInAppWebLink); any other link is kept as it is.
  static CardTarget cardTarget(const ns::Value& ext, int64_t studentId, const std::string& groupId);
  // The form of the praise vote {"sid", "type_id", "vote_type",
  // "quil_lon_group_id"}, or nullopt when the card names no legal item id.
  static std::optional<ns::Value> praiseVoteParameters(const ns::Value& ext,
                                                       int64_t studentId,
                                                       const std::string& groupId);
  // Whether the card shows its praise as done.
  static bool isPraised(const ns::Value& ext);

  // --- writers (every other key of `ext` is kept) ---

  // The share card of a page's share request {"title", "shareUrl",
  // "content", "shareId"}; a missing field is written as "".
  static ns::Value shareExt(const ns::Value& request, bool photoCaptured);
  // The one-line hint (praise note).
  static ns::Value hintExt();
  // Adds "ov_message_is_praise" = true.
  static ns::Value withPraiseMark(ns::Value ext);
  // Adds "ov_message_is_send_flower" = true and records the homework id
  // once in "homework_ids" (an empty id is not recorded).
  static ns::Value withFlowerMark(ns::Value ext, const std::string& homeworkId);
  // The big-emotion keys.
  static ns::Value withBigEmotion(ns::Value ext, const std::string& expressionId);
};
