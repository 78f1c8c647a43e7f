#pragma once
// The shared session manager behind the kit's form POST and GET: absolute
// URLs, completions on the serial queue "shareClient", parameters
// form-encoded (query string for GET, HEAD and DELETE, body otherwise), a
// "User-Agent" of the default agent, a blank and the Info value "ua", and a
// JSON reply reader that accepts any content type and keeps JSON nulls.
//
// A reply is accepted when its status is 200-299 and its body is empty (the
// object is nil) or JSON; anything else is a failure: the transport error,
// or NSURLErrorDomain -1011 for an unacceptable status, or the JSON reader's
// error (NSCocoaErrorDomain 3840).

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/Value.h"

namespace dispatch {
class Queue;
}
namespace ns {
class HttpSession;
class HttpTask;
}  // namespace ns

class OVHttpClientManager {
 public:
  using Success = std::function<void(const ns::HttpResponse&, const ns::Value& responseObject)>;
  using Failure = std::function<void(const ns::HttpResponse&, const ns::Error&)>;
  using BodyBlock = std::function<void(ns::MultipartForm&)>;

  static std::shared_ptr<OVHttpClientManager> shareHttpClientManager();

  std::shared_ptr<ns::HttpTask> GET(const std::string& url,
                                    const ns::Value& parameters,
                                    Success success,
                                    Failure failure);
  std::shared_ptr<ns::HttpTask> HEAD(const std::string& url,
                                     const ns::Value& parameters,
                                     Success success,
                                     Failure failure);
  std::shared_ptr<ns::HttpTask> POST(const std::string& url,
                                     const ns::Value& parameters,
                                     Success success,
                                     Failure failure);
  // A multipart POST: the parameters become plain fields, then `block` adds parts.
  std::shared_ptr<ns::HttpTask> POST(const std::string& url,
                                     const ns::Value& parameters,
                                     BodyBlock constructingBodyWithBlock,
                                     Success success,
                                     Failure failure);
  std::shared_ptr<ns::HttpTask> PUT(const std::string& url,
                                    const ns::Value& parameters,
                                    Success success,
                                    Failure failure);
  std::shared_ptr<ns::HttpTask> PATCH(const std::string& url,
                                      const ns::Value& parameters,
                                      Success success,
                                      Failure failure);
  std::shared_ptr<ns::HttpTask> DELETE(const std::string& url,
                                       const ns::Value& parameters,
                                       Success success,
                                       Failure failure);

  dispatch::Queue& completionQueue() const { return *completionQueue_; }
  const std::string& userAgent() const { return userAgent_; }

  // The platform's default user agent: "<name>/<version> (<model>; iOS
  // <system version>; Scale/<scale, 2 decimals>)".
  static std::string defaultUserAgent();
  // The kit's agent: the default, a blank and the Info value "ua" ("" when missing).
  static std::string kitUserAgent();
  // Form fields of a parameter dictionary, keys in order; arrays give
  // "key[]" fields, dictionaries "key[sub]" fields, numbers their text,
  // NSNull an empty value.
  static ns::FormFields formFieldsFromParameters(const ns::Value& parameters);
  // Reads an accepted reply body as JSON: nil for an empty body.
  static ns::Result<ns::Value> readJSON(const ns::Data& body);
  // The status check every reader applies (-1011 outside 200-299).
  static std::optional<ns::Error> validateStatus(const ns::HttpResponse& response);

  OVHttpClientManager();

 private:
  std::shared_ptr<ns::HttpTask> send(ns::HttpRequest request, Success success, Failure failure);
  std::shared_ptr<ns::HttpTask> formRequest(const std::string& method,
                                            const std::string& url,
                                            const ns::Value& parameters,
                                            Success success,
                                            Failure failure);

  std::shared_ptr<dispatch::Queue> completionQueue_;
  std::string userAgent_;
};
