#pragma once
// The online customer service ("在线客服"): the platform's chat page with the
// service staff in a web page screen. The page reports the chat's three ids
// ("getParameterFromCustomService") and may allow a rating
// ("isCanShowDialog"); the screen listens for both only while it is in view,
// and only to its own page. Going back (bar button or actionBack) tells the
// page with "javascript:closeWebCall()" and then either leaves or, once the
// page has allowed it, shows the rating pop-up, whose close and submit leave.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "web/BaseWebViewController.h"

class TCustomerServiceCenterController : public BaseWebViewController {
 public:
  static constexpr const char* kTitle = "在线客服";
  static constexpr const char* kPagePath = "redirector/onlinecsm.vpage";
  static constexpr const char* kFromType = "OrvantaParent";
  static constexpr const char* kCloseScript = "javascript:closeWebCall()";
  static constexpr const char* kBadPopCountLine =
      "TCustomerServiceCenterController 的 numberOfVcToPop 属性设置错误！！！！！！！！";

  // Makes FrameLinks open this screen for the registration module.
  static void installFrameLink();

  TCustomerServiceCenterController();
  ~TCustomerServiceCenterController() override;

  // Extra page parameters: the URL-encoded text of a JSON object (nil for
  // none). Read once, when the view loads.
  std::optional<std::string> para;
  // How many screens leaving takes off the stack; a value of 0 or less reads
  // (and is stored) as 1.
  int64_t numberOfVcToPop();
  void setNumberOfVcToPop(int64_t count) { numberOfVcToPop_ = count; }
  // The page has allowed the rating pop-up (never cleared).
  bool isCanShowDialog = false;
  // The chat's ids as the page reported them ("" until it does).
  std::string soid;
  std::string employeeID;
  std::string customerID;

  // The query behind the page path: "?userId=...&fromType=OrvantaParent" and
  // the pairs of `para`'s object, each key and value percent-encoded, each
  // new pair in front of the ones before (in key order, so the last key comes
  // first). A `para` that is not the encoded text of an object adds nothing.
  static std::string pageQuery(const std::string& userId, const std::optional<std::string>& para);

  void viewDidLoad() override;
  // Only the two page events are observed while the screen is in view; going
  // out of view drops every subscription, the base screen's included.
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void handlePageEvent(const ns::Notification& notification) override;

  // The close call, then the rating pop-up when allowed, else popVc. The
  // navigation controller never pops this screen by itself.
  bool navigationShouldPopOnBackButton() override;
  void actionBack() override;
  // Pops to the screen numberOfVcToPop below this one; a count that reaches
  // the bottom of the stack logs a developer line and stays.
  void popVc();
  void showPop();

 private:
  int64_t numberOfVcToPop_ = 0;
};
