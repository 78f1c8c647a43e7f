/*
 * Sends form requests through the shared manager, and uploads and downloads straight to the HTTP
 * session, and turns the outcomes into the kit's three failure codes or a success. Each request
 * first passes the network check, which can end the call on the caller's thread. Form completions
 * arrive on the manager's serial queue and hop to the main queue here, while uploads and downloads
 * name the main queue as their completion queue. The error builders at the class level give each
 * failure its text and its inner code.
 */
#include "kit/OVHttpClient.h"

#include <utility>

#include "kit/OVCheckNetWork.h"
#include "kit/OVHttpClientManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/JSON.h"

namespace {

// Returns true when the request must be dropped, after it has already called the failure handler,
// so callers just return nullptr. The handler runs synchronously, before the caller gets its
// return value, and must not be empty, since calling an empty std::function throws.
bool refuseWithoutNetwork(const OVHttpClient::Failure& failure) {
  if (OVCheckNetWork::dataNetworkTypeFromStatusBar() != 0)
    return false;
  failure(ov::kHttpNotConnected, OVHttpClient::notConnectedError());
  return true;
}

// Takes the handler by value and moves it into the queued block, so it stays alive after the
// manager's callback has returned.
void failOnMain(OVHttpClient::Failure failure, int64_t underlyingCode) {
  dispatch::onMain([failure = std::move(failure), underlyingCode] {
    failure(ov::kHttpNetworkError, OVHttpClient::networkError(underlyingCode));
  });
}

// An empty handler stays empty instead of being wrapped, because a wrapper would look callable and
// then throw when it called the empty function inside.
OVHttpClient::Progress progressOnMain(OVHttpClient::Progress progress) {
  if (!progress)
    return {};
  return [progress = std::move(progress)](int64_t step, int64_t done, int64_t expected) {
    // On the main queue the report runs at once; from elsewhere it is queued with its three
    // numbers copied.
    if (dispatch::Queue::main().isCurrent()) {
      progress(step, done, expected);
      return;
    }
    // The handler is copied here, not moved, because the same wrapper is called again for later
    // reports.
    dispatch::onMain([progress, step, done, expected] { progress(step, done, expected); });
  };
}

// Shared path of httpPost and httpGet. Both callbacks capture copies of the failure handler,
// because either a rejected status or a transfer error may need it.
std::shared_ptr<ns::HttpTask> formRequest(bool post,
                                          const std::string& url,
                                          const ns::Value& params,
                                          OVHttpClient::Success success,
                                          OVHttpClient::Failure failure) {
  if (refuseWithoutNetwork(failure))
    return nullptr;
  // Nil parameters become an empty dictionary, which yields no form fields.
  const ns::Value parameters = params.isNil() ? ns::Value::dict() : params;
  // The status test runs on the main queue, as the caller sees it.
  auto onAccepted = [success, failure](const ns::HttpResponse& response, const ns::Value& object) {
    // The status is copied out because the response is only a reference, and the block below runs
    // after this callback may have returned.
    long status = response.statusCode;
    dispatch::onMain([success, failure, object, status] {
      // The manager accepts any 200-299 reply, so this test is stricter. A 204 with an empty body
      // passes the manager with a nil object, then ends here as failure 30001 with error code 204.
      if (status == 200)
        success(object);
      else
        failure(ov::kHttpBadStatus, OVHttpClient::badStatusError(status));
    });
  };
  auto onFailure = [failure](const ns::HttpResponse&, const ns::Error& error) {
    failOnMain(failure, error.code);
  };
  auto manager = OVHttpClientManager::shareHttpClientManager();
  return post ? manager->POST(url, parameters, onAccepted, onFailure)
              : manager->GET(url, parameters, onAccepted, onFailure);
}

}  // namespace

ns::Error OVHttpClient::notConnectedError() {
  return ns::Error(ov::kHttpNotConnectedText, ov::kHttpNotConnected);
}

// The error code is the HTTP status, while the handler's first argument is kHttpBadStatus, so the
// two numbers differ.
ns::Error OVHttpClient::badStatusError(int64_t status) {
  return ns::Error(ov::kHttpBadStatusText, status);
}

ns::Error OVHttpClient::networkError(int64_t underlyingCode) {
  return ns::Error(ov::kHttpNetworkErrorText, underlyingCode);
}

std::shared_ptr<ns::HttpTask> OVHttpClient::httpPost(const std::string& url,
                                                     const ns::Value& params,
                                                     Success success,
                                                     Failure failure) {
  return formRequest(true, url, params, std::move(success), std::move(failure));
}

std::shared_ptr<ns::HttpTask> OVHttpClient::httpGet(const std::string& url,
                                                    const ns::Value& params,
                                                    Success success,
                                                    Failure failure) {
  return formRequest(false, url, params, std::move(success), std::move(failure));
}

std::shared_ptr<ns::HttpTask> OVHttpClient::httpUpload(const std::string& url,
                                                       const ns::Value& params,
                                                       const std::vector<OVFileConfig>& dataArr,
                                                       Success success,
                                                       Failure failure,
                                                       Progress progress) {
  // The check must come before the handlers are moved into the completion below.
  if (refuseWithoutNetwork(failure))
    return nullptr;
  ns::HttpRequest request("POST", url);
  // Uploads do not go through the manager's send, so the agent is set here, built anew for each
  // upload.
  request.setHeader("User-Agent", OVHttpClientManager::kitUserAgent());
  ns::MultipartForm form;
  // The field list is a temporary that lives for the whole loop, so its names and values can be
  // moved out.
  for (auto& [name, value] : OVHttpClientManager::formFieldsFromParameters(params))
    form.addField(std::move(name), std::move(value));
  for (const auto& file : dataArr)
    form.addData(file.name, file.fileData, file.fileName, file.mimeType);
  request.multipart = std::move(form);

  // Completions already arrive on the main queue.
  auto completion = [success = std::move(success),
                     failure = std::move(failure)](const ns::HttpResponse& response) {
    if (response.error) {
      failure(ov::kHttpNetworkError, networkError(response.error->code));
      return;
    }
    // The manager's status test is applied by hand here. A 500 reply therefore reports 30002 with
    // the code of that test's error, not 500.
    if (auto bad = OVHttpClientManager::validateStatus(response)) {
      failure(ov::kHttpNetworkError, networkError(bad->code));
      return;
    }
    // Not JSON is not a failure here: the object is nil.
    auto object = ns::JSON::parse(response.body);
    success(object ? *object : ns::Value());
  };
  return ns::HttpSession::shared().uploadTask(std::move(request), std::move(completion),
                                              dispatch::Queue::main(),
                                              progressOnMain(std::move(progress)));
}

std::shared_ptr<ns::HttpTask> OVHttpClient::downloadFile(const std::string& url,
                                                         const std::string& savedPath,
                                                         Success success,
                                                         Failure failure,
                                                         Progress progress) {
  if (refuseWithoutNetwork(failure))
    return nullptr;
  ns::HttpRequest request("GET", url);
  // Success passes nil because the content goes to savedPath, not to the handler.
  auto completion = [success = std::move(success),
                     failure = std::move(failure)](const ns::HttpResponse& response) {
    if (response.error) {
      failure(ov::kHttpNetworkError, networkError(response.error->code));
      return;
    }
    success(ns::Value());
  };
  return ns::HttpSession::shared().downloadTask(std::move(request), savedPath,
                                                std::move(completion), dispatch::Queue::main(),
                                                progressOnMain(std::move(progress)));
}
