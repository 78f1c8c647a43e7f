#pragma once
// Where the HTTP clients report each finished transfer, for the network log
// of the debug tools. Nothing listens unless an observer is installed (only
// the debug tools of test and staging builds do), so a report then costs a
// pointer check. Secrets are masked before any observer sees a transfer:
// the values of "session_key", "sig" and "verify_code" (query, form fields,
// multipart fields, form and JSON bodies) and every cookie value ("Cookie"
// and "Set-Cookie" headers). Thread-safe.

#include <memory>
#include <string>

#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpResponse.h"

// One transfer as the network log keeps it (already masked).
struct OVNetworkTransaction {
  std::string method;
  std::string url;
  ns::HttpHeaders requestHeaders;
  ns::FormFields requestFields;  // form or multipart text fields
  std::string requestBody;       // raw body text, cut at kMaxBodyBytes
  long statusCode = 0;
  ns::HttpHeaders responseHeaders;
  std::string responseBody;  // cut at kMaxBodyBytes
  std::string error;         // "" on success
  double startTime = 0;      // seconds since 1970
  double duration = 0;       // seconds

  static constexpr size_t kMaxBodyBytes = 64 * 1024;
};

class OVNetworkTransactionObserver {
 public:
  virtual ~OVNetworkTransactionObserver() = default;
  // Called on the reporting thread.
  virtual void networkTransactionDidFinish(const OVNetworkTransaction& transaction) = 0;
};

namespace ov {

inline constexpr const char* kRedactedText = "<redacted>";

// Null removes the observer.
void setNetworkTransactionObserver(std::shared_ptr<OVNetworkTransactionObserver> observer);
bool hasNetworkTransactionObserver();
// A client calls this when a transfer ends; `startTime` is the wall-clock
// second it began (dispatch::Clock::wallSeconds()).
void reportNetworkTransaction(const ns::HttpRequest& request,
                              const ns::HttpResponse& response,
                              double startTime);
// The masked record of a transfer (what observers receive).
OVNetworkTransaction makeRedactedTransaction(const ns::HttpRequest& request,
                                             const ns::HttpResponse& response,
                                             double startTime);

// Masking steps, exposed for tests and other logs.
bool isSecretParameter(const std::string& name);
std::string redactURL(const std::string& url);
// "a=1&sig=x" form text.
std::string redactFormText(const std::string& text);
// JSON text with secret keys masked at any depth; other text gets the form
// masking and a textual pass over "key":"value" pairs.
std::string redactBodyText(const std::string& text);
std::string redactCookieHeader(const std::string& value);
std::string redactSetCookieHeader(const std::string& value);

}  // namespace ov
