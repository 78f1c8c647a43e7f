/*
 * Reads the current agent, adds the suffix unless it already ends with it, and registers the
 * result, which a later append reads back.
 */
#include "web/WebViewUserAgent.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/WebView.h"

void appendUseragent(const std::string& suffix) {
  auto defaults = ns::UserDefaults::standard();
  auto current = defaults->stringForKey(ui::kUserAgentDefaultsKey);
  // An empty stored agent counts as none.
  std::string agent = current && !current->empty() ? *current : ui::WebView::defaultUserAgent();
  // A second start-up in the same process must not repeat the suffix.
  const std::string tail = " " + suffix;
  // The size test must come first: for a shorter agent the unsigned subtraction would wrap and
  // compare would throw std::out_of_range.
  if (agent.size() < tail.size() || agent.compare(agent.size() - tail.size(), tail.size(), tail))
    agent += tail;
  setUseragent(agent);
}

void setUseragent(const std::string& agent) {
  ns::UserDefaults::standard()->registerDefaults(
      ns::Value::dict({{ui::kUserAgentDefaultsKey, agent}}));
}
