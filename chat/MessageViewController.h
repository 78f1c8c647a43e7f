#pragma once
// The system notices: the notice list (MessageView) below the bar, loading
// its first page as the screen opens, and the routing of a tapped notice:
// "ORDER_VIEW" opens the orders page, anything else the notice's link in the
// notice page with its share data.

#include <memory>

#include "app/TBaseViewController.h"
#include "feed/MessageView.h"

class MessageViewController : public TBaseViewController, public MessageViewDelegate {
 public:
  static constexpr const char* kTitle = "系统通知";
  static constexpr const char* kOrderAction = "ORDER_VIEW";
  static constexpr double kListTop = 10;

  std::shared_ptr<MessageView> messageView;

  void viewDidLoad() override;
  void didSelectForMsgFrame(const std::shared_ptr<MsgModelFrame>& frame) override;

  // The page dictionary of a notice: "url", "shareType", "shareUrl",
  // "shareContent" up to the first missing value; the share link and text
  // fall back to the notice's own link and text when not legal.
  static ns::Value pageOfNotice(const messageModel& m);
};
