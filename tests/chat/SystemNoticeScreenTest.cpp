/*
 * Drives the notice list screen against the sandbox servers and checks the first list request, the
 * page a notice opens and the analytics records a tap leaves. A test pushes a screen with open(),
 * then either taps rows of the loaded table or wraps a hand-made notice with frameOf() and passes
 * it to didSelectForMsgFrame(), which needs no list reply. Results are read from the top of the
 * navigation stack and from the stored records, which add up during a test. pageOfNotice() is also
 * checked by itself, as the step that turns a notice into the page's values.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/TVorClick.h"
#include "chat/MessageViewController.h"
#include "platform/uikit/Label.h"
#include "tests/chat/PushedScreenFixture.h"
#include "web/MyOrderWebController.h"
#include "web/NotiWebviewController.h"

namespace {

const std::string kListPath = std::string("/v1/") + MessageView::kPath;

class SystemNoticeScreenTest : public PushedScreenTest {
 protected:
  std::shared_ptr<MessageViewController> open() {
    return push<MessageViewController>([](MessageViewController&) {});
  }
  // "module/op" of the stored analytics records, in order.
  static std::vector<std::string> records() {
    std::vector<std::string> out;
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = 0; i < logs.count(); ++i)
      out.push_back(logs.at(i)["module"].stringValue() + "/" + logs.at(i)["op"].stringValue());
    return out;
  }
  static std::shared_ptr<MsgModelFrame> frameOf(ns::Value notice) {
    auto frame = std::make_shared<MsgModelFrame>();
    frame->setMessage(messageModel::withJSON(notice));
    return frame;
  }
};

TEST_F(SystemNoticeScreenTest, LoadsTheFirstPageAndRoutesTappedRows) {
  auto screen = open();
  EXPECT_EQ(screen->norTitleLabel->text(), "系统通知");
  const ui::Rect b = screen->view()->bounds();
  EXPECT_EQ(screen->messageView->frame(), (ui::Rect{0, 10, b.width(), b.height() - 10}));
  // Both conditions are needed: the log entry shows only that the server got the request, and
  // loading may still be false before the request starts.
  ASSERT_TRUE(waitFor(
      [&] { return box->appApi().log().count(kListPath) == 1 && !screen->messageView->loading; }));
  dispatch::RunLoop::main().drain();
  auto r = box->appApi().log().last(kListPath);
  EXPECT_EQ(r->param("page"), "0");
  EXPECT_EQ(r->param("type"), "REMINDER");
  EXPECT_EQ(r->param("size"), "10");
  // The row taps below index into these three notices, so a shorter list has to stop the test
  // here.
  ASSERT_EQ(screen->messageView->dataRectArry.size(), 3u);

  // The notice without a link does nothing.
  auto& table = *screen->messageView->msgTableView;
  // The arguments are row, then section: each notice is a section of its own with a single row 0.
  table.tapRow(ui::IndexPath::forRow(0, 2));
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(records().empty());

  // The class notice opens its page with its share data.
  table.tapRow(ui::IndexPath::forRow(0, 1));
  auto page = std::dynamic_pointer_cast<NotiWebviewController>(nav->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->linkUrl, box->web().baseUrl() + "pages/notice.html?id=N201");
  EXPECT_TRUE(page->isShare);
  EXPECT_EQ(page->shareContent, "家长会通知");
  // One tap leaves two records, in this order. Comparing the whole list also shows that the tap on
  // the notice without a link added nothing.
  EXPECT_EQ(records(),
            (std::vector<std::string>{"notify/message_pull_click", "notify/message_pull_2nd"}));
}

TEST_F(SystemNoticeScreenTest, OrderViewOpensTheOrdersPageWhateverTheLink) {
  // One link points at the sandbox's own web server and one at another host; the action alone
  // decides the page.
  const ns::Value notices[] = {
      ns::Value::dict(
          {{"action", "ORDER_VIEW"}, {"linkUrl", box->web().baseUrl() + "pages/demo.html"}}),
      ns::Value::dict({{"action", "ORDER_VIEW"}, {"linkUrl", "http://elsewhere.example/x"}}),
  };
  for (const auto& notice : notices) {
    SCOPED_TRACE(notice.description());
    auto screen = open();
    // Records of the first pass are still stored in the second, so only those added after this
    // count are compared.
    const size_t before = records().size();
    screen->didSelectForMsgFrame(frameOf(notice));
    auto orders = std::dynamic_pointer_cast<MyOrderWebController>(nav->topViewController());
    ASSERT_TRUE(orders);
    EXPECT_TRUE(orders->hidesBottomBarWhenPushed());
    const auto all = records();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"notify/message_pull_click", "personal/order_click"}));
  }
}

// The values are taken in the order url, shareType, shareUrl, shareContent, and the first one
// missing ends the dictionary, even when later ones are present.
TEST_F(SystemNoticeScreenTest, PageDictionaryEndsAtTheFirstMissingValue) {
  const std::string link = "pages/notice.html";
  struct Case {
    const char* name;
    ns::Value notice;
    ns::Value page;
  };
  // In the first case shareType is missing, so the given shareUrl "s" is dropped too. An empty
  // shareUrl falls back to the link, and the text "(null)" falls back to content. An empty
  // shareType still counts as present, so the entries after it are filled in.
  const Case cases[] = {
      {"no share type: the link alone",
       ns::Value::dict({{"linkUrl", link}, {"content", "通知"}, {"shareUrl", "s"}}),
       ns::Value::dict({{"url", link}})},
      {"share type, own link and text shared",
       ns::Value::dict({{"linkUrl", link},
                        {"content", "通知"},
                        {"shareType", "SHARE_VIEW"},
                        {"shareUrl", ""},
                        {"shareContent", "(null)"}}),
       ns::Value::dict({{"url", link},
                        {"shareType", "SHARE_VIEW"},
                        {"shareUrl", link},
                        {"shareContent", "通知"}})},
      {"share data of its own",
       ns::Value::dict({{"linkUrl", link},
                        {"content", "通知"},
                        {"shareType", "SHARE_VIEW"},
                        {"shareUrl", "pages/s.html"},
                        {"shareContent", "分享"}}),
       ns::Value::dict({{"url", link},
                        {"shareType", "SHARE_VIEW"},
                        {"shareUrl", "pages/s.html"},
                        {"shareContent", "分享"}})},
      {"share type without any text: no shareContent",
       ns::Value::dict({{"linkUrl", link}, {"shareType", ""}}),
       ns::Value::dict({{"url", link}, {"shareType", ""}, {"shareUrl", link}})},
      {"numbers arrive as text",
       ns::Value::dict({{"linkUrl", link}, {"shareType", 3}, {"content", 12}}),
       ns::Value::dict(
           {{"url", link}, {"shareType", "3"}, {"shareUrl", link}, {"shareContent", "12"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageViewController::pageOfNotice(*messageModel::withJSON(c.notice)), c.page);
  }

  // A notice without share type opens its page without a share button.
  auto screen = open();
  screen->didSelectForMsgFrame(frameOf(cases[0].notice));
  auto page = std::dynamic_pointer_cast<NotiWebviewController>(nav->topViewController());
  ASSERT_TRUE(page);
  // The relative link reaches the page as it stands, with no base URL put in front.
  EXPECT_EQ(page->linkUrl, link);
  EXPECT_FALSE(page->isShare);
}

}  // namespace
