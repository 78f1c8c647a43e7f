#pragma once
// A reminder notice of the notice list (one JSON object of the reply's
// "messages") and the layout of the row that shows it. The notice is filled
// by the kit's model mapping through its key map: every field is text,
// numbers arrive as their decimal text, and a missing key or a JSON null
// leaves the field unset.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"
#include "platform/uikit/Geometry.h"

class messageModel : public objc::Object {
  OBJC_CLASS(messageModel, objc::Object)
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

// The row of a notice: its rectangles, computed when the notice is set, with
// W the screen width and H = W - 48 the row's width.
class MsgModelFrame {
 public:
  static constexpr double kHeaderHeight = 25;
  static constexpr double kGap = 15;
  static constexpr double kContentFontSize = 15;

  std::shared_ptr<messageModel> message;
  ui::Rect rectContentView;
  ui::Rect rectHeaderView;
  ui::Rect rectTagLabel;
  ui::Rect rectCreateTimeLabel;
  ui::Rect rectImageView;
  ui::Rect rectContentLabel;
  ui::Rect rectTeacherLabel;
  ui::Rect rectDetailView;
  double cfCellHeight = 0;

  // Keeps the notice (its fields but the share ones that are not legal texts
  // become "") and lays the row out for it.
  void setMessage(std::shared_ptr<messageModel> m);
};
