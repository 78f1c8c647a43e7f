/*
 * Builds requests, sends them through the shared HTTP session and sorts replies into success or
 * failure. The verb methods differ only in method name and body form: most go through formRequest,
 * the multipart POST builds its own form, and all end in send. There the agent is set, and the
 * reply is checked for a transport error, then its status, then its JSON. The static helpers hold
 * no state, so other code can use the same agent, field and status rules without an instance.
 */
#include "kit/OVHttpClientManager.h"

#include <cstdio>

#include "kit/Additions/DeviceAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/Screen.h"

namespace {

// Flattens nested values by extending the key at each level. For {"a": {"b": [1, 2]}} the key goes
// from "" to "a", then "a[b]", then "a[b][]", giving two fields of that name with values 1 and 2.
// An empty array or dictionary adds no field at all.
void appendFields(const std::string& key, const ns::Value& value, ns::FormFields& out) {
  if (value.isDictionary()) {
    // The empty key marks the top level, where names stand without brackets.
    for (const auto& [sub, v] : value.entries())
      appendFields(key.empty() ? sub : key + "[" + sub + "]", v, out);
  } else if (value.isArray()) {
    for (const auto& v : value.items())
      appendFields(key + "[]", v, out);
  } else if (value.isNilOrNull()) {
    // A null still sends its key, so the server sees the field with an empty value.
    out.emplace_back(key, "");
  } else {
    // Strings and numbers use their plain text; other kinds fall back to their description.
    out.emplace_back(
        key, value.isString() || value.isNumber() ? value.stringValue() : value.description());
  }
}

}  // namespace

// Initialization of a local static is thread-safe, so concurrent first callers get the same
// instance.
std::shared_ptr<OVHttpClientManager> OVHttpClientManager::shareHttpClientManager() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static auto* shared =
      new std::shared_ptr<OVHttpClientManager>(std::make_shared<OVHttpClientManager>());
  return *shared;
}

// The agent text is built once here and reused by each send of this instance.
OVHttpClientManager::OVHttpClientManager()
    : completionQueue_(dispatch::Queue::serial("shareClient")), userAgent_(kitUserAgent()) {}

std::string OVHttpClientManager::defaultUserAgent() {
  const auto& bundle = ns::Bundle::main();
  std::string name = bundle.infoValue("CFBundleName").value_or("");
  // The short version is preferred, then the bundle version, then an empty string.
  std::string version = bundle.infoValue("CFBundleShortVersionString")
                            .value_or(bundle.infoValue("CFBundleVersion").value_or(""));
  char scale[32];
  // Two decimals are fixed, so a scale of 3 prints as "3.00". The size limit makes snprintf cut
  // off long text instead of overrunning the buffer.
  std::snprintf(scale, sizeof scale, "%0.2f", ui::Screen::main().scale());
  return name + "/" + version + " (" + ov::device::model() + "; iOS " +
         ov::device::systemVersionText() + "; Scale/" + scale + ")";
}

// The blank is added even when "ua" is missing, so the text then ends in a blank.
std::string OVHttpClientManager::kitUserAgent() {
  return defaultUserAgent() + " " + ns::Bundle::main().infoValue("ua").value_or("");
}

// Starts the recursion with an empty key. Anything but a dictionary, nil included, gives an empty
// list, so a bare array or string is not sent.
ns::FormFields OVHttpClientManager::formFieldsFromParameters(const ns::Value& parameters) {
  ns::FormFields fields;
  if (parameters.isDictionary())
    appendFields("", parameters, fields);
  return fields;
}

// Keeps "no object" apart from a parse error: the first is a successful result holding nil, the
// second a failed result with the parser's error.
ns::Result<ns::Value> OVHttpClientManager::readJSON(const ns::Data& body) {
  // An empty body (or the single blank some servers send for "nothing") is no object.
  if (body.empty() || body == " ")
    return ns::Value();
  return ns::JSON::parse(body);
}

// Both bounds are inclusive, so 200 and 299 pass while 304 is refused. nullopt means accepted.
std::optional<ns::Error> OVHttpClientManager::validateStatus(const ns::HttpResponse& response) {
  if (response.statusCode >= 200 && response.statusCode <= 299)
    return std::nullopt;
  return ns::Error::withDescription(
      ns::kURLErrorDomain, ns::kURLErrorBadServerResponse,
      "Request failed: unacceptable status (" + std::to_string(response.statusCode) + ")");
}

// Common end of all verbs. The completion runs on completionQueue_ and calls exactly one of the
// two handlers. It uses only static helpers and does not capture this, so it does not depend on
// the manager itself.
std::shared_ptr<ns::HttpTask> OVHttpClientManager::send(ns::HttpRequest request,
                                                        Success success,
                                                        Failure failure) {
  request.setHeader("User-Agent", userAgent_);
  auto completion = [success = std::move(success),
                     failure = std::move(failure)](const ns::HttpResponse& response) {
    // The transport error is tested first, so it is reported as itself and not as a bad status or
    // unreadable body.
    if (response.error) {
      failure(response, *response.error);
      return;
    }
    if (auto bad = validateStatus(response)) {
      failure(response, *bad);
      return;
    }
    // Only accepted replies are parsed, so an HTML error page with status 500 fails by its status
    // and not as broken JSON.
    auto object = readJSON(response.body);
    if (!object) {
      failure(response, object.error());
      return;
    }
    success(response, *object);
  };
  return ns::HttpSession::shared().dataTask(std::move(request), std::move(completion),
                                            *completionQueue_);
}

// Hands over the flattened fields without encoding them; the method name travels with them in the
// request.
std::shared_ptr<ns::HttpTask> OVHttpClientManager::formRequest(const std::string& method,
                                                               const std::string& url,
                                                               const ns::Value& parameters,
                                                               Success success,
                                                               Failure failure) {
  ns::HttpRequest request(method, url);
  request.formFields = formFieldsFromParameters(parameters);
  return send(std::move(request), std::move(success), std::move(failure));
}

std::shared_ptr<ns::HttpTask> OVHttpClientManager::GET(const std::string& url,
                                                       const ns::Value& parameters,
                                                       Success success,
                                                       Failure failure) {
  return formRequest("GET", url, parameters, std::move(success), std::move(failure));
}

// A HEAD reply has no body, so an accepted one gives success a nil object, and the caller reads
// what it needs from the response.
std::shared_ptr<ns::HttpTask> OVHttpClientManager::HEAD(const std::string& url,
                                                        const ns::Value& parameters,
                                                        Success success,
                                                        Failure failure) {
  return formRequest("HEAD", url, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<ns::HttpTask> OVHttpClientManager::POST(const std::string& url,
                                                        const ns::Value& parameters,
                                                        Success success,
                                                        Failure failure) {
  return formRequest("POST", url, parameters, std::move(success), std::move(failure));
}

// Parameter fields are added before the block runs, so they come ahead of the block's parts.
std::shared_ptr<ns::HttpTask> OVHttpClientManager::POST(const std::string& url,
                                                        const ns::Value& parameters,
                                                        BodyBlock constructingBodyWithBlock,
                                                        Success success,
                                                        Failure failure) {
  ns::HttpRequest request("POST", url);
  ns::MultipartForm form;
  for (auto& [name, value] : formFieldsFromParameters(parameters))
    form.addField(std::move(name), std::move(value));
  // The block is optional and runs synchronously on the caller's thread. The form is a local that
  // is moved away right after, so the block must not keep a reference to it.
  if (constructingBodyWithBlock)
    constructingBodyWithBlock(form);
  request.multipart = std::move(form);
  return send(std::move(request), std::move(success), std::move(failure));
}

std::shared_ptr<ns::HttpTask> OVHttpClientManager::PUT(const std::string& url,
                                                       const ns::Value& parameters,
                                                       Success success,
                                                       Failure failure) {
  return formRequest("PUT", url, parameters, std::move(success), std::move(failure));
}

std::shared_ptr<ns::HttpTask> OVHttpClientManager::PATCH(const std::string& url,
                                                         const ns::Value& parameters,
                                                         Success success,
                                                         Failure failure) {
  return formRequest("PATCH", url, parameters, std::move(success), std::move(failure));
}

// A 204 reply, common for deletions, has an empty body and so counts as success with a nil object.
std::shared_ptr<ns::HttpTask> OVHttpClientManager::DELETE(const std::string& url,
                                                          const ns::Value& parameters,
                                                          Success success,
                                                          Failure failure) {
  return formRequest("DELETE", url, parameters, std::move(success), std::move(failure));
}
