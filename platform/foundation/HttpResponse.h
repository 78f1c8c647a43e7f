#pragma once
// The outcome of an HttpSession transfer (NSHTTPURLResponse plus body and
// error). Any HTTP status is a reply, not an error: `error` is set only when
// no usable reply came (transport failure, cancel, time-out) or a download
// could not be saved. Transport errors use the URL error domain and codes
// below; the libcurl code and text are kept beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/HttpRequest.h"

namespace ns {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

enum URLErrorCode : int64_t {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorBadServerResponse = -1011,
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorCannotCreateFile = -3000,
  kURLErrorCannotWriteToFile = -3003,
};

struct HttpResponse {
  long statusCode = 0;                 // 0 when no reply came
  HttpHeaders headers;                 // of the final reply, in arrival order
  Data body;                           // downloads: empty when saved to the file
  std::string url;                     // the final URL after redirects
  std::string filePath;                // downloads: the destination once saved
  int64_t expectedContentLength = -1;  // from Content-Length, -1 when unknown
  std::optional<Error> error;
  int curlCode = 0;         // the libcurl result (CURLcode), 0 on success
  std::string curlMessage;  // libcurl's detail text for a failure

  bool failed() const { return error.has_value(); }
  // Case-insensitive header lookup (first field of that name).
  std::optional<std::string> header(std::string_view name) const {
    return findHeader(headers, name);
  }
};

}  // namespace ns
