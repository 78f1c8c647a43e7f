#pragma once
// A reminder notice of the notice list (one JSON object of the reply's
// "messages") and the row that shows it. Every field is text: numbers arrive
// as their decimal text; a missing key or a JSON null leaves the field unset.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class messageModel {
 public:
  std::optional<std::string> strID;          // "id"
  std::optional<std::string> strType;        // "type"
  std::optional<std::string> strTag;         // "tag"
  std::optional<std::string> strContent;     // "content"
  std::optional<std::string> strImageUrl;    // "imageUrl"
  std::optional<std::string> strLinkUrl;     // "linkUrl": the row is tappable when legal
  std::optional<std::string> strAction;      // "action"
  std::optional<std::string> strSenderName;  // "senderName"
  std::optional<std::string> strCreateTime;  // "createTime", milliseconds since 1970
  std::optional<std::string> strUserID;      // "userId"
  std::optional<std::string> shareContent;   // "shareContent"
  std::optional<std::string> shareUrl;       // "shareUrl"
  std::optional<std::string> shareType;      // "shareType"

  // The notice of a JSON object; anything else gives an empty notice.
  static std::shared_ptr<messageModel> withJSON(const ns::Value& object);
};

// A row of the notice list: its notice.
class MsgModelFrame {
 public:
  std::shared_ptr<messageModel> message;
  void setMessage(std::shared_ptr<messageModel> m) { message = std::move(m); }
};
