#include "chat/MessageViewController.h"

#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/TVorClick.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/NavigationController.h"
#include "web/MyOrderWebController.h"

namespace {

ns::Value textValue(const std::optional<std::string>& text) {
  return text ? ns::Value(*text) : ns::Value();
}

bool legal(const std::optional<std::string>& text) {
  return GlobalUtils::isLegalString(textValue(text));
}

}  // namespace

void MessageViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
  const ui::Rect b = view()->bounds();
  messageView = MessageView::create(ui::Rect{0, kListTop, b.width(), b.height() - kListTop});
  messageView->setBackgroundColor(ui::Color::clearColor());
  messageView->setMsgListDelegate(
      std::static_pointer_cast<MessageViewController>(shared_from_this()));
  view()->addSubview(messageView);
  messageView->beginHeaderRefreshing();
}

ns::Value MessageViewController::pageOfNotice(const messageModel& m) {
  const auto& shareUrl = legal(m.shareUrl) ? m.shareUrl : m.strLinkUrl;
  const auto& shareText = legal(m.shareContent) ? m.shareContent : m.strContent;
  return ns::Value::dictUntilNil({{"url", textValue(m.strLinkUrl)},
                                  {"shareType", textValue(m.shareType)},
                                  {"shareUrl", textValue(shareUrl)},
                                  {"shareContent", textValue(shareText)}});
}

void MessageViewController::didSelectForMsgFrame(const std::shared_ptr<MsgModelFrame>& frame) {
  if (!frame || !frame->message)
    return;
  const messageModel& m = *frame->message;
  TVorClick::event("notify", "message_pull_click");
  auto nav = navigationController();
  if (legal(m.strAction) && *m.strAction == kOrderAction) {
    TVorClick::event("personal", "order_click");
    if (!nav)
      return;
    auto orders = std::make_shared<MyOrderWebController>();
    orders->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(orders, true);
    return;
  }
  TVorClick::event("notify", "message_pull_2nd");
  LocalGlobalUtils::webViewPage(pageOfNotice(m), nav);
}
