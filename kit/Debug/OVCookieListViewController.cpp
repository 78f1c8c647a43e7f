/*
 * Turns each cookie of the shared store into a list row and a detail text, which the base class
 * displays and opens.
 */
#include "kit/Debug/OVCookieListViewController.h"

#include "kit/OVNetworkHook.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/HTTPCookieStorage.h"

#include <chrono>

std::vector<OVDebugListController::Row> OVCookieListViewController::loadRows() {
  std::vector<Row> rows;
  for (const auto& c : ns::HTTPCookieStorage::shared().allCookies()) {
    // The redacted text stands in the value's place, so the secret never enters the row or its
    // closure. A cookie without an expiry date reads "session".
    std::string text =
        "Name: " + c.name + "\nValue: " + ov::kRedactedText + "\nDomain: " + c.domain +
        "\nPath: " + c.path + "\nExpires: " +
        (c.expiresDate
             ? ns::DateFormatter("yyyy-MM-dd HH:mm:ss")
                   .stringFromDate(
                       std::chrono::duration<double>(c.expiresDate->time_since_epoch()).count())
             : std::string("session")) +
        "\nSecure: " + (c.isSecure ? "YES" : "NO") + "\nHTTPOnly: " + (c.isHTTPOnly ? "YES" : "NO");
    // The closure copies the text because it runs on a later tap, after this loop has ended.
    rows.push_back({c.name, c.domain + c.path, [text] { return detail("Cookie", text); }});
  }
  return rows;
}
