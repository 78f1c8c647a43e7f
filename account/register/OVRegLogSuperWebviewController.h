#pragma once
// One page of the platform's web site inside the registration module, with
// the bridge "external" on the pages of the module's own web host. Any other
// URL of that host opens in a new screen of the same kind; links to other
// hosts open outside the app, without the bridge.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/register/OVRegisterBaseController.h"
#include "account/register/OVRegisterExternal.h"
#include "platform/uikit/WebView.h"

namespace js {
class Context;
}

class OVRegLogSuperWebviewController : public OVRegisterBaseController,
                                       public ui::WebViewDelegate,
                                       public OVRegisterExternalProtocol {
 public:
  ~OVRegLogSuperWebviewController() override;

  std::string openUrl;
  std::shared_ptr<ui::WebView> webView;
  std::shared_ptr<js::Context> jsContext;
  std::shared_ptr<OVRegisterExternal> external;
  // Script exceptions of the module's pages, newest last.
  std::vector<std::string> jsExceptions;

  void viewDidLoad() override;

  // Makes the bridge (once) and installs it as "external" in `context`.
  void injectJsContext(js::Context& context);
  // The initial parameters of the module's pages as JSON text.
  static std::string initParamsJSON();

  // Bridge calls this screen answers.
  std::optional<std::string> getInitParams() override;
  void jumpToCustomService(const std::string& param) override;

  void creatErrorViewWithType(int64_t type);
  void refresh(const std::shared_ptr<ui::View>& view);

  // Whether `url` belongs to the module's own web host.
  static bool isModulePage(const std::string& url);

  // ui::WebViewDelegate
  bool webViewShouldStartLoadWithRequest(ui::WebView& webView,
                                         const ns::HttpRequest& request,
                                         ui::WebViewNavigationType type) override;
  void webViewDidStartLoad(ui::WebView& webView) override;
  void webViewDidFinishLoad(ui::WebView& webView) override;
  void webViewDidFailLoadWithError(ui::WebView& webView, const ns::Error& error) override;

 protected:
  // A new screen of the same class, for a link to another page.
  virtual std::shared_ptr<OVRegLogSuperWebviewController> makeSameKind() const {
    return std::make_shared<OVRegLogSuperWebviewController>();
  }

 private:
  void loadOpenUrl();
};
