#include "kit/OVNetworkHook.h"

#include "platform/foundation/HttpSession.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <string_view>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/PercentEncoding.h"

namespace ov {

namespace {

std::mutex gMu;
std::shared_ptr<OVNetworkTransactionObserver> gObserver;
std::atomic<bool> gHasObserver{false};

const char* const kSecretNames[] = {"session_key", "sig", "verify_code"};

std::string cut(const std::string& s) {
  if (s.size() <= OVNetworkTransaction::kMaxBodyBytes)
    return s;
  return s.substr(0, OVNetworkTransaction::kMaxBodyBytes);
}

void redactValue(ns::Value& v) {
  if (v.isDictionary()) {
    for (const auto& key : v.keys()) {
      ns::Value* child = v.find(key);
      if (!child)
        continue;
      if (isSecretParameter(key))
        *child = ns::Value(kRedactedText);
      else
        redactValue(*child);
    }
  } else if (v.isArray()) {
    for (size_t i = 0; i < v.count(); ++i) {
      if (ns::Value* child = v.atMutable(i))
        redactValue(*child);
    }
  }
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The length of the secret name at `at` when `follow` comes right after it, else 0.
size_t secretNameAt(std::string_view text, size_t at, char follow) {
  for (const char* name : kSecretNames) {
    const std::string_view n(name);
    if (text.substr(at, n.size()) == n && at + n.size() < text.size() &&
        text[at + n.size()] == follow)
      return n.size();
  }
  return 0;
}

// Masks the value of every "name=value" pair of a secret name that starts the
// text or follows "&", "?" or a blank; the value runs up to "&", a blank or
// a double quote. One pass over the text.
std::string maskFormPairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t done = 0;  // text before this is in `out`
  for (size_t at = 0; at < text.size(); ++at) {
    // The "&", "?" or blank before the name must not be part of a pair
    // masked already.
    if (at > 0 &&
        !(at - 1 >= done && (text[at - 1] == '&' || text[at - 1] == '?' || isBlank(text[at - 1]))))
      continue;
    const size_t name = secretNameAt(text, at, '=');
    if (name == 0)
      continue;
    const size_t value = at + name + 1;
    size_t end = value;
    while (end < text.size() && text[end] != '&' && text[end] != '"' && !isBlank(text[end]))
      ++end;
    out.append(text.substr(done, value - done));
    out += kRedactedText;
    done = end;
    at = end;  // the next name starts after the character ending this value
  }
  out.append(text.substr(done));
  return out;
}

// Masks the value of every "name": value pair of a secret name (blanks
// allowed around the colon): a string (up to its closing quote, or as far as
// it goes) or a bare value up to ",", "}", "]" or a blank becomes
// "<redacted>". One pass over the text.
std::string maskQuotedPairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  const size_t n = text.size();
  for (size_t at = done; at < n; ++at) {
    if (text[at] != '"')
      continue;
    const size_t name = secretNameAt(text, at + 1, '"');
    if (name == 0)
      continue;
    size_t k = at + name + 2;
    while (k < n && isBlank(text[k]))
      ++k;
    if (k >= n || text[k] != ':')
      continue;
    ++k;
    while (k < n && isBlank(text[k]))
      ++k;
    size_t end = k;
    if (end < n && text[end] == '"') {
      // A string: escapes skip the character after the backslash (not a line
      // end); an unclosed one runs as far as it reads.
      ++end;
      while (end < n && text[end] != '"') {
        if (text[end] == '\\') {
          if (end + 1 >= n || text[end + 1] == '\n' || text[end + 1] == '\r')
            break;
          ++end;
        }
        ++end;
      }
      if (end < n && text[end] == '"')
        ++end;
    } else {
      while (end < n && text[end] != ',' && text[end] != '}' && text[end] != ']' &&
             !isBlank(text[end]))
        ++end;
    }
    out.append(text.substr(done, k - done));
    out += '"';
    out += kRedactedText;
    out += '"';
    done = end;
    at = end - 1;  // the next pair may start right after this value
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

bool isSecretParameter(const std::string& name) {
  for (const char* s : kSecretNames) {
    if (name == s)
      return true;
  }
  return false;
}

std::string redactFormText(const std::string& text) {
  std::string out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    std::string pair = text.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = pair.find('=');
    std::string rawKey = pair.substr(0, eq);
    std::string key = ns::percentDecode(rawKey).value_or(rawKey);
    if (eq != std::string::npos && isSecretParameter(key))
      pair = rawKey + "=" + kRedactedText;
    out += pair;
    if (amp == std::string::npos)
      break;
    out += '&';
    pos = amp + 1;
  }
  return out;
}

std::string redactURL(const std::string& url) {
  size_t q = url.find('?');
  if (q == std::string::npos)
    return url;
  size_t hash = url.find('#', q);
  std::string query =
      url.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
  std::string out = url.substr(0, q + 1) + redactFormText(query);
  if (hash != std::string::npos)
    out += url.substr(hash);
  return out;
}

std::string redactBodyText(const std::string& text) {
  if (text.empty())
    return text;
  auto parsed = ns::JSON::parse(text);
  if (parsed.ok() && (parsed->isDictionary() || parsed->isArray())) {
    ns::Value v = *parsed;
    redactValue(v);
    return ns::JSON::write(v).valueOr(kRedactedText);
  }
  // Not JSON (or cut short): mask form pairs and "key":"value" pairs as text.
  return maskQuotedPairs(maskFormPairs(text));
}

std::string redactCookieHeader(const std::string& value) {
  std::string out;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t semi = value.find(';', pos);
    std::string item =
        value.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
    size_t eq = item.find('=');
    out += (eq == std::string::npos) ? item : item.substr(0, eq + 1) + kRedactedText;
    if (semi == std::string::npos)
      break;
    out += ';';
    pos = semi + 1;
  }
  return out;
}

std::string redactSetCookieHeader(const std::string& value) {
  size_t semi = value.find(';');
  std::string first = value.substr(0, semi);
  size_t eq = first.find('=');
  std::string masked = (eq == std::string::npos) ? first : first.substr(0, eq + 1) + kRedactedText;
  return semi == std::string::npos ? masked : masked + value.substr(semi);
}

OVNetworkTransaction makeRedactedTransaction(const ns::HttpRequest& request,
                                             const ns::HttpResponse& response,
                                             double startTime) {
  OVNetworkTransaction t;
  t.method = request.method;
  t.url = redactURL(request.url);
  for (const auto& [name, value] : request.headers) {
    t.requestHeaders.emplace_back(name, ns::iequals(name, "Cookie")
                                            ? redactCookieHeader(value)
                                            : (isSecretParameter(name) ? kRedactedText : value));
  }
  for (const auto& [name, value] : request.formFields)
    t.requestFields.emplace_back(name, isSecretParameter(name) ? kRedactedText : value);
  if (request.multipart) {
    for (const auto& part : request.multipart->parts) {
      if (!part.filename.empty() || !part.filePath.empty())
        t.requestFields.emplace_back(part.name, "<file " + part.filename + ">");
      else
        t.requestFields.emplace_back(part.name,
                                     isSecretParameter(part.name) ? kRedactedText : cut(part.data));
    }
  }
  auto type = request.header("Content-Type").value_or("");
  if (type.find("x-www-form-urlencoded") != std::string::npos)
    t.requestBody = redactFormText(cut(request.body));
  else
    t.requestBody = redactBodyText(cut(request.body));
  t.statusCode = response.statusCode;
  for (const auto& [name, value] : response.headers) {
    t.responseHeaders.emplace_back(
        name, ns::iequals(name, "Set-Cookie") ? redactSetCookieHeader(value) : value);
  }
  t.responseBody = redactBodyText(cut(response.body));
  if (response.error)
    t.error = response.error->domain + " " + std::to_string(response.error->code);
  t.startTime = startTime;
  t.duration = std::max(0.0, dispatch::Clock::wallSeconds() - startTime);
  return t;
}

void setNetworkTransactionObserver(std::shared_ptr<OVNetworkTransactionObserver> observer) {
  const bool installed = observer != nullptr;
  {
    std::lock_guard lk(gMu);
    gHasObserver.store(installed);
    gObserver = std::move(observer);
  }
  // Every HTTP client of the app goes through ns::HttpSession, so one hook
  // there reports all of their transfers.
  if (installed) {
    ns::HttpSession::setTransferObserver(
        [](const ns::HttpRequest& request, const ns::HttpResponse& response, double start) {
          reportNetworkTransaction(request, response, start);
        });
  } else {
    ns::HttpSession::setTransferObserver({});
  }
}

bool hasNetworkTransactionObserver() {
  return gHasObserver.load();
}

void reportNetworkTransaction(const ns::HttpRequest& request,
                              const ns::HttpResponse& response,
                              double startTime) {
  if (!gHasObserver.load())
    return;
  std::shared_ptr<OVNetworkTransactionObserver> observer;
  {
    std::lock_guard lk(gMu);
    observer = gObserver;
  }
  if (observer)
    observer->networkTransactionDidFinish(makeRedactedTransaction(request, response, startTime));
}

}  // namespace ov
