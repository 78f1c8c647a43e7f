/*
 * Maps a notice's JSON object to a model and computes the rectangles of its row.
 * MsgModelFrame::setMessage first replaces unusable texts, then stacks the header, picture,
 * content, sender and link band from top to bottom, each placed from the bottom of the one before.
 * Parts without a text get zero height, and the sum of the heights becomes the row height the
 * table asks for.
 */
#include "feed/MsgModelFrame.h"

#include "app/GlobalUtils.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVModel.h"
#include "platform/objc/ClassBuilder.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Screen.h"

OBJC_IMPLEMENT(messageModel) {
  OBJC_PROPERTY(strID, "C,N");
  OBJC_PROPERTY(strType, "C,N");
  OBJC_PROPERTY(strTag, "C,N");
  OBJC_PROPERTY(strContent, "C,N");
  OBJC_PROPERTY(strImageUrl, "C,N");
  OBJC_PROPERTY(strLinkUrl, "C,N");
  OBJC_PROPERTY(strAction, "C,N");
  OBJC_PROPERTY(strSenderName, "C,N");
  OBJC_PROPERTY(strCreateTime, "C,N");
  OBJC_PROPERTY(strUserID, "C,N");
  OBJC_PROPERTY(shareContent, "C,N");
  OBJC_PROPERTY(shareUrl, "C,N");
  OBJC_PROPERTY(shareType, "C,N");
  // Property names are on the left and the reply's keys on the right; the left side must match the
  // properties declared above.
  b.classMethod("modelCustomPropertyMapper", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict({{"strID", "id"},
                            {"strType", "type"},
                            {"strTag", "tag"},
                            {"strContent", "content"},
                            {"strImageUrl", "imageUrl"},
                            {"strLinkUrl", "linkUrl"},
                            {"strAction", "action"},
                            {"strSenderName", "senderName"},
                            {"strCreateTime", "createTime"},
                            {"strUserID", "userId"},
                            {"shareContent", "shareContent"},
                            {"shareUrl", "shareUrl"},
                            {"shareType", "shareType"}});
  });
}

std::shared_ptr<messageModel> messageModel::withJSON(const ns::Value& object) {
  std::shared_ptr<messageModel> m;
  if (object.isDictionary())
    m = modelWithDictionary<messageModel>(object);
  // A failed mapping also gives an empty notice, so callers may dereference the result without a
  // test.
  return m ? m : std::make_shared<messageModel>();
}

namespace {

bool legal(const std::optional<std::string>& text) {
  return text && GlobalUtils::isLegalString(ns::Value(*text));
}

}  // namespace

void MsgModelFrame::setMessage(std::shared_ptr<messageModel> m) {
  message = std::move(m);
  if (!message)
    message = std::make_shared<messageModel>();
  messageModel& msg = *message;
  // Cleaning precedes the layout, so the cell later shows the same texts that were measured. The
  // model is shared, so its other holders see the change too.
  for (auto* field :
       {&msg.strID, &msg.strType, &msg.strTag, &msg.strContent, &msg.strImageUrl, &msg.strLinkUrl,
        &msg.strAction, &msg.strSenderName, &msg.strCreateTime, &msg.strUserID})
    if (!legal(*field))
      *field = "";

  // On a 375 point wide screen H is 327, the content is 291 wide and a picture is 327 / 3.9, about
  // 83.8, high.
  const double W = ui::Screen::main().bounds().width();
  const double H = W - 48;
  rectHeaderView = {0, 0, H, kHeaderHeight};
  rectTagLabel = {18, 0, H / 2 - 18, kHeaderHeight};
  rectCreateTimeLabel = {H - 174, 0, 150, kHeaderHeight};

  rectImageView = {0, kHeaderHeight, H, legal(msg.strImageUrl) ? (W - 48) / 3.9 : 0};

  // The height limit of 1e9 is effectively unbounded, so the text wraps at the label's width and
  // its full height is returned. Without content the gap above it is dropped too.
  if (legal(msg.strContent)) {
    const double height =
        ov::str::qdSizeWithFont(*msg.strContent, ui::Font::systemFontOfSize(kContentFontSize),
                                {H - 36, 1e9})
            .height;
    rectContentLabel = {18, rectImageView.maxY() + kGap, H - 36, height};
  } else {
    rectContentLabel = {18, rectImageView.maxY(), H - 36, 0};
  }

  const double senderTop = rectContentLabel.maxY() + 7;
  rectTeacherLabel = legal(msg.strSenderName) ? ui::Rect{H / 2, senderTop, H / 2 - 18, 30}
                                              : ui::Rect{H / 2, senderTop, 0, 0};

  rectDetailView = legal(msg.strLinkUrl) ? ui::Rect{0, rectTeacherLabel.maxY() + 7, H, 30}
                                         : ui::Rect{0, rectTeacherLabel.maxY(), 0, 0};

  // The closing kGap also covers the two 7 point gaps around the sender. With no picture, content
  // 40 high, a sender and a link, the sum is 25 + 0 + 15 + 40 + 30 + 30 + 15 = 155, and the link
  // band ends at 154. Changing a gap above means checking this sum.
  cfCellHeight = kHeaderHeight + rectImageView.height() + kGap + rectContentLabel.height() +
                 rectTeacherLabel.height() + rectDetailView.height() + kGap;
  rectContentView = {24, 0, H, cfCellHeight};
}
