#pragma once
// The web view of the app's web page screens. Every request given to
// loadRequest is decorated before it loads: the client parameters (app
// version, client type and name), the device id and the environment are
// appended to the URL, the saved session cookies go back into the shared
// store and, for a signed-in parent with children, a session cookie "sid"
// names the current child for the page's host. Only platform pages
// (StartupSettings::isInAppWebLink) are decorated and get the cookie; any
// other page loads as it was asked for. Pages reached by following links
// are not decorated.

#include <string>

#include "platform/uikit/WebView.h"

class PLNWebView : public ui::WebView {
 public:
  using ui::WebView::WebView;

  void loadRequest(const ns::HttpRequest& request) override;

  // `url` with the client, device id and environment parts appended (after
  // a fragment too, where pages may read them): "?" and the parts when the
  // URL has no query; the bare version and the rest when the query ends in
  // "app_version="; only the device id and environment when the query
  // already holds the whole client part; else "&" and the parts.
  static std::string decoratedURL(const std::string& url);
};
