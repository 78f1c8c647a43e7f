/*
 * Formats recorded transfers twice: a short row with method, URL, outcome and time, and a full
 * text for the detail view. Rows are built from one copy of the recorder's list, taken when they
 * load.
 */
#include "kit/Debug/OVNetworkHistoryViewController.h"

#include <cstdio>

#include "kit/Debug/OVNetworkObserver.h"
#include "platform/foundation/DateFormatter.h"

std::string OVNetworkHistoryViewController::describeTransaction(const OVNetworkTransaction& t) {
  std::string out = t.method + " " + t.url + "\n";
  out +=
      "Start: " + ns::DateFormatter("yyyy-MM-dd HH:mm:ss.SSS").stringFromDate(t.startTime) + "\n";
  char dur[32];
  // Durations are held in seconds: 0.2537 reads "0.254 s" here and "254 ms" in the row built by
  // loadRows.
  std::snprintf(dur, sizeof dur, "%.3f s", t.duration);
  out += std::string("Duration: ") + dur + "\n";
  out += "Status: " + std::to_string(t.statusCode) + (t.error.empty() ? "" : " (" + t.error + ")") +
         "\n\nRequest headers:\n";
  for (const auto& [k, v] : t.requestHeaders)
    out += "  " + k + ": " + v + "\n";
  if (!t.requestFields.empty()) {
    out += "Request fields:\n";
    for (const auto& [k, v] : t.requestFields)
      out += "  " + k + " = " + v + "\n";
  }
  if (!t.requestBody.empty())
    out += "Request body:\n" + t.requestBody + "\n";
  out += "\nResponse headers:\n";
  for (const auto& [k, v] : t.responseHeaders)
    out += "  " + k + ": " + v + "\n";
  if (!t.responseBody.empty())
    out += "Response body:\n" + t.responseBody + "\n";
  return out;
}

std::vector<OVDebugListController::Row> OVNetworkHistoryViewController::loadRows() {
  std::vector<Row> rows;
  auto all = OVNetworkObserver::shared()->transactions();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // The text is built now and captured by value, so the row still opens after the recorder drops
    // the transfer.
    std::string text = describeTransaction(*it);
    char dur[32];
    std::snprintf(dur, sizeof dur, "%.0f ms", it->duration * 1000);
    // An error text replaces the status code in the row; the full text shows both.
    std::string status = it->error.empty() ? std::to_string(it->statusCode) : it->error;
    rows.push_back({it->method + " " + it->url, status + " · " + dur,
                    [text] { return detail("Transaction", text); }});
  }
  return rows;
}
