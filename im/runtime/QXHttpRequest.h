#pragma once
// The IM core's HTTP client: one synchronous libcurl transfer on the calling
// thread. REST calls with a JSON object body, multipart upload of a local
// file (part "file") and download into a local file, with progress.
// TLS peer and host verification stay on; redirects may only go to http/https.
// Two process-wide settings apply to every request: host pins (the URL keeps
// a host name, the connection goes to a given address, so the certificate is
// still checked against the name) and the CA file trusted for verification.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "im/runtime/QXMap.h"
#include "im/runtime/QXVector.h"

namespace quillon {

// The transfers that end together (those of one core client). cancel() ends
// every transfer of the scope under way at once, rather than at its time
// limit, and every one begun afterwards as it begins; it is for good.
class QXTransferScope {
 public:
  void cancel();
  bool cancelled() const;

  // For the transfers themselves: a transfer under way registers its libcurl
  // multi handle, which cancel() wakes. enter() is false once cancelled (and
  // registers nothing).
  bool enter(void* multi);
  void leave(void* multi);

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::vector<void*> live_;
};

class QXHttpRequest {
 public:
  // (total bytes expected, bytes done so far)
  using Progress = std::function<void(double, double)>;
  // Parameters of a REST call: key -> the JSON text of one value (for
  // example "42", "true", "\"text\""); written in key order as one object.
  using Parameters = QXMap<std::string, std::string>;

  // REST request.
  QXHttpRequest(const std::string& url, const QXVector<std::string>& headers,
                const Parameters& parameters, int64_t timeoutSeconds);
  // REST request from typed values: each value is turned into JSON text by
  // an ADL-found `std::string jsonText(const V&)` of the value's layer.
  template <class V>
    requires(!std::same_as<V, std::string>)
  QXHttpRequest(const std::string& url, const QXVector<std::string>& headers,
                const QXMap<std::string, V>& parameters, int64_t timeoutSeconds)
      : QXHttpRequest(url, headers, toParameters(parameters), timeoutSeconds) {}
  // File request (upload or download).
  QXHttpRequest(const std::string& url, const QXVector<std::string>& headers,
                const std::string& localFile, int64_t timeoutSeconds);
  virtual ~QXHttpRequest();

  // Largest reply body kept (REST and upload replies), as for the app's own
  // HTTP replies; a larger one ends the transfer and nothing of it is kept.
  static constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;
  // The longest a transfer waits on its sockets before it looks again
  // (libcurl shortens it to its own next deadline); a cancel of the scope
  // wakes the wait rather than letting it run out.
  static constexpr int kPollMillis = 1000;
  // Sets that wait for every transfer begun afterwards (0: kPollMillis).
  // A test lengthens it, so that a cancel that failed to wake a transfer
  // shows as a stall of many seconds rather than of one wait at most.
  static void setPollMillisForTesting(int millis);

  // -1 without url (or with a parameter that is not one JSON value); else the
  // HTTP status of the last attempt, or 0 when no response arrived or it was
  // larger than kMaxReplyBytes (see errorDescription()). Parameters make it a
  // POST unless a method is given.
  int performWithMethod(std::string& response, const std::string& method);
  int perform(std::string& response) { return performWithMethod(response, std::string()); }

  // -1 for missing url or file; -2..-6 for transfer failures; else the status.
  int upload(std::string& response, const Progress& progress = Progress());
  // As upload. The local file holds the body of a 2xx answer only: on a
  // failure, a cancel or any other status it is removed.
  int download(const Progress& progress = Progress());

  // The scope whose cancel() ends this request (none: it runs to its end or
  // its time limit). A request of a cancelled scope fails as it begins.
  void setScope(std::shared_ptr<QXTransferScope> scope) { scope_ = std::move(scope); }
  // Whether the request ended because its scope was cancelled (it then
  // returns 0 for a REST call, -2 for a file transfer).
  bool cancelled() const { return cancelled_; }

  std::string errorDescription() const { return errorDescription_; }

  // A JSON string text of `text`, for building Parameters by hand.
  static std::string jsonQuote(const std::string& text);
  // Maps a libcurl result code to the transfer failure codes -2..-6.
  static int mapCurlCode(int curlCode);

  // Connections to `host` (any port) go to `address`, an IPv4 text or a
  // bracketed IPv6 text; an empty address removes the pin. Host names are
  // compared without regard to case.
  static void pinHost(const std::string& host, const std::string& address);
  static std::string pinnedAddress(const std::string& host);
  static void clearPinnedHosts();
  // CA bundle trusted for TLS verification; empty (the default) means the
  // system store.
  static void setCaFile(const std::string& path);
  static std::string caFile();
  // Scheme and host (both lower case, IPv6 without brackets) and port (the
  // scheme's default when none is given) of an absolute http(s) URL; false
  // when it is not one.
  static bool urlParts(const std::string& url, std::string* scheme, std::string* host, int* port);

  QXVector<std::string>& headers() { return headers_; }
  Parameters& parameters() { return parameters_; }
  int64_t timeout() const { return timeout_; }
  int64_t connectTimeout() const { return connectTimeout_; }

 private:
  template <class V>
  static Parameters toParameters(const QXMap<std::string, V>& in) {
    Parameters out;
    in.withLock([&] {
      for (const auto& [k, v] : in.data()) out.data().emplace(k, jsonText(v));
    });
    return out;
  }
  void failed(int curlCode, bool mapped);
  // curl_easy_perform's part for `easy` (a CURL*), ended at once by a cancel
  // of the scope; the libcurl result code.
  int perform(void* easy);

  std::string url_;
  std::string localFile_;
  std::string errorDescription_;
  QXVector<std::string> headers_;
  Parameters parameters_;
  int64_t timeout_;
  int64_t connectTimeout_;
  int32_t attempts_ = 1;
  std::shared_ptr<QXTransferScope> scope_;
  bool cancelled_ = false;
};

}  // namespace quillon
