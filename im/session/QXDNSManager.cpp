/*
 * Finds the server to use for chat, REST and resolver requests, either from a downloaded JSON
 * server list or from the private settings when the list is switched off. A list is read from the
 * saved file or fetched over HTTP, parsed into the shared configuration, shuffled, and then walked
 * by one index for each host type. A valid_before of -1 marks that no list is loaded, and lookups
 * then report no usable host. Where locks nest here, the download lock comes first, then the state
 * lock, then the file lock; the first two are taken again by nested calls, so they must stay
 * recursive.
 */
#include "im/runtime/QXJsonReader.h"
#include "im/session/QXDNSManager.h"

#include <netdb.h>
#include <rapidjson/document.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/session/QXConfigManager.h"
#include "im/runtime/QXConstants.h"
#include "im/storage/QXAttributeValue.h"

namespace quillon {
namespace {


// Success is also an error object, with the code QX_NO_ERROR, so callers in this file read the
// code at once and never test for null.
std::shared_ptr<QXError> makeError(int32_t code, const std::string& text = std::string()) {
  return std::make_shared<QXError>(code, text);
}

// 304 has no text in the error table.
std::shared_ptr<QXError> noUsableHost() {
  return makeError(QXDNSManager::kNoUsableHost, "No usable server host.");
}

// Reads and writes of the saved list, process-wide.
std::recursive_mutex& fileMutex() {
  // A function-local static is built on first use, and its construction is thread-safe. One lock
  // serves every manager in the process, since two of them may have the same work folder and so
  // the same saved list.
  static std::recursive_mutex mu;
  return mu;
}

// "1.2.3.4:8080" -> {"1.2.3.4", "8080"}, "[::1]:80" -> {"[::1]", "80"}; a text
// without a port (a bare IPv6 address too) comes back whole.
std::pair<std::string, std::string> splitHostPort(const std::string& text) {
  if (!text.empty() && text.front() == '[') {
    // The search for a port starts after the closing bracket, because the colons inside the
    // brackets belong to the IPv6 address. Without a bracket and colon pair the text is returned
    // unsplit.
    const size_t close = text.find(']');
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
      return {text.substr(0, close + 1), text.substr(close + 2)};
    return {text, std::string()};
  }
  const size_t colon = text.find(':');
  // A second colon can only mean a bare IPv6 address here, so its last group is not mistaken for a
  // port.
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
    return {text, std::string()};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// A missing member and one that is not a string both read as empty text, so callers cannot tell
// the two apart. Passing the length keeps text that contains a zero character whole.
std::string textMember(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The hosts of `object`'s "hosts" array appended to `list`; a member that is
// missing (or of another type) leaves the host's default. "port" may be
// decimal text or a number.
void readHosts(const rapidjson::Value& object, QXVector<QXDNSManager::QXHost>& list,
               bool skipHttps) {
  if (!object.IsObject()) return;
  auto hosts = object.FindMember("hosts");
  if (hosts == object.MemberEnd() || !hosts->value.IsArray()) return;
  for (const auto& entry : hosts->value.GetArray()) {
    if (!entry.IsObject()) continue;
    QXDNSManager::QXHost host;
    host.domain = textMember(entry, "domain");
    host.ip = textMember(entry, "ip");
    host.protocol = textMember(entry, "protocol");
    if (auto port = entry.FindMember("port"); port != entry.MemberEnd()) {
      // Decimal text goes through parseInt32. A JSON number that does not fit in 32 bits fails
      // IsInt, and the default port stays.
      if (port->value.IsString())
        host.port = QXAttributeValue::parseInt32(port->value.GetString());
      else if (port->value.IsInt())
        host.port = port->value.GetInt();
    }
    // Dropped entries never reach the list, so the indexes count only usable ones. With one http
    // and two https entries and skipHttps set, the list grows by one.
    if (skipHttps && host.protocol == "https") continue;
    list.push_back(host);
  }
}

// "valid_before" in seconds, as decimal text or a number; false when absent
// or of another type.
bool readValidBefore(const rapidjson::Value& doc, int64_t& seconds) {
  auto it = doc.FindMember("valid_before");
  if (it == doc.MemberEnd()) return false;
  const rapidjson::Value& v = it->value;
  if (v.IsString()) {
    seconds = QXAttributeValue::parseInt64(v.GetString());
  } else if (v.IsInt64()) {
    seconds = v.GetInt64();
  } else if (v.IsNumber()) {
    // Fractions and numbers beyond the 64-bit range arrive here, for example 12.9, which becomes
    // 12. The limits of 9.2e18 lie just inside the int64_t range, because converting a double
    // outside that range is undefined behaviour.
    const double d = v.GetDouble();
    seconds = d >= 9.2e18 ? std::numeric_limits<int64_t>::max()
              : d <= -9.2e18 ? std::numeric_limits<int64_t>::min()
                             : static_cast<int64_t>(d);
  } else {
    return false;
  }
  return true;
}

bool isLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

const char* typeName(QXDNSManager::HostType type) {
  switch (type) {
    case QXDNSManager::RESOLVER:
      return "resolver";
    case QXDNSManager::MSYNC_IM:
      return "msync-im";
    default:
      return "rest";
  }
}

}  // namespace

// The pointer back to the config manager is raw because that manager holds this object by shared
// pointer, and an owning pointer would form a cycle. It must therefore outlive any use made of it
// here. The path of the saved list is fixed now; without a work path it lies in the current
// directory.
QXDNSManager::QXDNSManager(QXConfigManager* configManager) : configManager_(configManager) {
  std::string dir = configManager_ ? configManager_->workPath() : std::string();
  if (dir.empty()) dir = ".";
  savedListPath_ = dir + "/" + kServerListFileName;
}

QXDNSManager::~QXDNSManager() = default;

// The list counts as on when the manager, the configs or the private settings are missing. Only
// private settings with enableDnsConfig equal to 0 turn it off.
bool QXDNSManager::serverListOn() const {
  auto configs = configManager_ ? configManager_->getChatConfigs() : nullptr;
  return !configs || !configs->privateConfigs || configs->privateConfigs->enableDnsConfig != 0;
}

// Call it with stateMutex_ held and keep the reference no longer than the lock, since
// parseDnsServer empties and refills these lists. Any type other than the two named gets the REST
// list.
QXVector<QXDNSManager::QXHost>& QXDNSManager::listOf(HostType type) {
  switch (type) {
    case RESOLVER:
      return dnsConfig_.resolverHosts;
    case MSYNC_IM:
      return dnsConfig_.msyncHosts;
    default:
      return dnsConfig_.restHosts;
  }
}

// The indexes are atomic because some resets, as in clearDnsConfig and getNextAvailableHost,
// happen without stateMutex_.
std::atomic<int32_t>& QXDNSManager::indexOf(HostType type) {
  switch (type) {
    case RESOLVER:
      return resolverIndex_;
    case MSYNC_IM:
      return msyncIndex_;
    default:
      return restIndex_;
  }
}

// Returned by value under the lock, so a caller does not meet a list that parseDnsServer is
// halfway through filling.
QXDNSManager::DnsConfig QXDNSManager::dnsConfig() const {
  std::lock_guard<std::recursive_mutex> lk(stateMutex_);
  return dnsConfig_;
}

// Unlike getHost, this first makes sure through checkDNS that a list is loaded, which can block on
// a download.
std::shared_ptr<QXError> QXDNSManager::getCurrentHost(HostType type, QXHost& host) {
  debugLog() << "QXDNSManager::getCurrentHost: type: " << static_cast<int32_t>(type);
  if (!serverListOn()) return hostFromPrivateConfigs(type, host);
  checkDNS();
  return getHost(type, host);
}

// Reads the entry at the current index without loading anything. It must not call checkDNS:
// buildUrl calls it in the middle of a download to find the resolver, and the two could then call
// each other without end.
std::shared_ptr<QXError> QXDNSManager::getHost(HostType type, QXHost& host) {
  debugLog() << "QXDNSManager::getHost: type: " << static_cast<int32_t>(type);
  if (!serverListOn()) return hostFromPrivateConfigs(type, host);
  {
    std::lock_guard<std::recursive_mutex> lk(stateMutex_);
    if (dnsConfig_.valid_before == -1) return noUsableHost();
    // An index past the end (an empty list) is no usable host; it is never
    // used to read.
    auto entry = listOf(type).at(static_cast<size_t>(std::max(0, indexOf(type).load())));
    if (!entry) {
      infoLog() << "no " << typeName(type) << " host in the server list";
      return noUsableHost();
    }
    host = *entry;
  }
  // The entry was copied out under the lock, so the name lookup, which may block, runs with
  // stateMutex_ released here. Chat hosts keep their address as listed.
  if (type != MSYNC_IM) synthesizeIPv6(host);
  infoLog() << "current host: domain: " << (host.ip.empty() ? host.domain : host.ip)
            << " port: " << host.port;
  if (host.ip.empty() && host.domain.empty()) return noUsableHost();
  return makeError(QXError::QX_NO_ERROR);
}

// Moves on to the following host, normally after the current one failed. With three hosts the
// index goes 0, 1, 2; the next call makes it 3, which is past the end, so a new list is downloaded
// and the walk starts again at 0.
std::shared_ptr<QXError> QXDNSManager::getNextAvailableHost(HostType type, QXHost& host) {
  debugLog() << "QXDNSManager::getNextAvailableHost: type: " << static_cast<int32_t>(type);
  if (!serverListOn()) return hostFromPrivateConfigs(type, host);
  // Held across the check, the step and a possible download, so two threads that reach the end
  // together do not both run the download for the same step.
  std::lock_guard<std::recursive_mutex> download(downloadMutex_);
  checkDNS();
  int32_t index = 0;
  size_t size = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(stateMutex_);
    if (dnsConfig_.valid_before == -1) return noUsableHost();
    index = ++indexOf(type);
    size = listOf(type).size();
  }
  if (index < 0 || static_cast<size_t>(index) >= size) {
    // Reset before the download because a failed transfer leaves the old list in memory, and an
    // index past its end would make getHost find nothing there.
    indexOf(type) = 0;
    infoLog() << "tried all candidates, download again";
    auto error = getDnsListFromServer();
    if (error->code != QXError::QX_NO_ERROR) return error;
    index = 0;
  }
  debugLog() << "QXDNSManager::getNextAvailableHost: new index: " << index;
  return getHost(type, host);
}

std::shared_ptr<QXError> QXDNSManager::hostFromPrivateConfigs(HostType type, QXHost& host) {
  // Clears whatever the caller passed in, so values from an earlier host cannot survive when no
  // private setting fills them.
  host = QXHost();
  auto configs = configManager_ ? configManager_->getChatConfigs() : nullptr;
  const QXChatPrivateConfigs* priv = configs ? configs->privateConfigs.get() : nullptr;
  if (priv) {
    switch (type) {
      case RESOLVER:
        host.ip = priv->resolverServer;
        host.protocol = "http";
        synthesizeIPv6(host);
        break;
      case MSYNC_IM:
        host.ip = priv->chatServer;
        host.port = priv->chatPort;
        break;
      default:
        host.ip = priv->restServer;
        host.protocol = "http";
        synthesizeIPv6(host);
        break;
    }
  }
  if (host.ip.empty() && host.domain.empty()) return noUsableHost();
  return makeError(QXError::QX_NO_ERROR);
}

// Makes a list available in the cheapest way: the one in memory while it is valid, then the saved
// file, then the server. It returns nothing, so callers look at valid_before afterwards. In
// sandbox mode it loads nothing.
void QXDNSManager::checkDNS() {
  debugLog() << "QXSessionManager::checkDNS()";
  if (configManager_ && configManager_->isSandboxMode()) return;
  if (!serverListOn()) return;
  // Taken before the validity test, so a thread that waited for another's download finds the fresh
  // list and returns.
  std::lock_guard<std::recursive_mutex> download(downloadMutex_);
  {
    std::lock_guard<std::recursive_mutex> lk(stateMutex_);
    if (dnsConfig_.valid_before != -1 && currentTimeMillis() < dnsConfig_.valid_before) return;
  }
  std::string validTime;
  if (configManager_) configManager_->getConfigValue(kKeyDnsTime, validTime);
  debugLog() << "valid_time: " << validTime;
  // The stored time only tells whether a saved list is worth reading; the comparison below uses
  // the time that parsing sets. The text "-1" is written by clearDnsConfig and after an unreadable
  // saved list.
  if (!validTime.empty() && validTime != "-1") {
    if (parseDnsServer(std::string(), true)->code == QXError::QX_NO_ERROR) ranomOffer();
    int64_t validBefore = 0;
    {
      std::lock_guard<std::recursive_mutex> lk(stateMutex_);
      validBefore = dnsConfig_.valid_before;
    }
    const int64_t now = currentTimeMillis();
    // A failed read leaves valid_before at -1, so the difference is positive and the download runs
    // as it does for a list out of date.
    const bool expired = now - validBefore > 0;
    debugLog() << "passed_time: " << (now - validBefore);
    debugLog() << "current time: " << now;
    debugLog() << "validBefore: " << validBefore;
    infoLog() << "DNS config expired: " << (expired ? 1 : 0);
    if (expired) getDnsListFromServer();
  } else {
    infoLog() << "no saved dns list, download it";
    getDnsListFromServer();
  }
  debugLog() << "checkDNS finished";
}

std::shared_ptr<QXError> QXDNSManager::getDnsListFromServer() {
  debugLog() << "getDnsListFromServer()";
  std::lock_guard<std::recursive_mutex> download(downloadMutex_);
  // Built once, so both attempts go to the same address. An empty result means that no acceptable
  // address exists, and no request is made.
  const std::string url = buildUrl();
  if (url.empty())
    return makeError(QXError::SERVER_UNKNOWN_ERROR,
                     "server list address is neither https nor loopback http");
  auto error = makeError(QXError::QX_NO_ERROR);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    QXHttpRequest request(url, {}, QXHttpRequest::Parameters(), 20);
    if (configManager_) request.setScope(configManager_->transferScope());
    std::string body;
    const int status = request.perform(body);
    debugLog() << attempt << " time retry";
    if (status < 200 || status > 299) {
      infoLog() << "getDnsListFromServer code: " << status << " response: " << body;
      // Only the last attempt's error is returned. A reply that arrives but does not parse also
      // uses up an attempt, and by then parseDnsServer has emptied the list in memory.
      error = makeError(status == 504 ? QXError::SERVER_NOT_REACHABLE
                                      : QXError::SERVER_UNKNOWN_ERROR,
                        request.errorDescription());
      continue;
    }
    debugLog() << "DNS List size: " << body.size();
    error = parseDnsServer(body, false);
    if (error->code == QXError::QX_NO_ERROR) {
      // Only a list that reads is kept for the next start.
      {
        std::lock_guard<std::recursive_mutex> file(fileMutex());
        if (!QXConfigManager::writePrivateFile(savedListPath_, body))
          QXLog::getInstance().getErrorLogStream() << "cannot save the server list";
      }
      ranomOffer();
      break;
    }
  }
  return error;
}

// Replaces the list in memory from the given text or, with fromFile, from the saved file, when the
// text argument is ignored. The old content is cleared first, so a failure leaves valid_before at
// -1 and no list. The caller runs ranomOffer after success to shuffle the hosts and reset the
// indexes.
std::shared_ptr<QXError> QXDNSManager::parseDnsServer(const std::string& text, bool fromFile) {
  debugLog() << "QXSessionManager::parseDnsServer: " << text;
  std::lock_guard<std::recursive_mutex> lk(stateMutex_);
  dnsConfig_.deploy_name.clear();
  dnsConfig_.file_version.clear();
  dnsConfig_.valid_before = -1;
  dnsConfig_.resolverHosts.clear();
  dnsConfig_.msyncHosts.clear();
  dnsConfig_.restHosts.clear();

  std::string json = text;
  if (fromFile) {
    // Taken while stateMutex_ is held, so code holding the file lock must not go on to take
    // stateMutex_, or two threads could block each other.
    std::lock_guard<std::recursive_mutex> file(fileMutex());
    std::ifstream in(savedListPath_, std::ios::binary);
    json.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  rapidjson::Document doc;
  std::string why;
  // The member "msync-im" is required because it is indexed directly further down, and rapidjson
  // asserts on a missing name. The resolver and REST sections are optional.
  if (!QXJsonReader::parse(doc, json, &why) || !doc.IsObject() || !doc.HasMember("msync-im")) {
    if (!why.empty())
      QXLog::getInstance().getErrorLogStream() << "server list unreadable: " << why;
    // A saved list that does not read is dropped, so the next start
    // downloads a new one instead of reading it again.
    if (fromFile) {
      infoLog() << "saved server list unreadable, discarded";
      {
        std::lock_guard<std::recursive_mutex> file(fileMutex());
        std::remove(savedListPath_.c_str());
      }
      if (configManager_) configManager_->insertConfigKeyValue(kKeyDnsTime, "-1");
    }
    return makeError(QXError::SERVER_UNKNOWN_ERROR);
  }

  dnsConfig_.deploy_name = textMember(doc, "deploy_name");
  // Only the text "true" switches this on; textMember reads a JSON boolean as empty.
  gcmEnabled_ = textMember(doc, "gcm_enabled") == "true";

  int64_t seconds = 0;
  if (readValidBefore(doc, seconds)) {
    const int64_t now = currentTimeMillis();
    // Seconds become milliseconds, so 1700000000 gives 1700000000000. The division tests for
    // overflow before multiplying, and larger values are held at the maximum.
    int64_t validBefore = seconds > std::numeric_limits<int64_t>::max() / 1000
                              ? std::numeric_limits<int64_t>::max()
                          : seconds < 1 ? 0
                                        : seconds * 1000;
    // A time that is zero or already past is replaced by now plus kGraceMillis; otherwise the list
    // just read would count as expired at once.
    if (validBefore < 1 || validBefore < now) {
      debugLog() << "no valid time or already expired, add 3 days";
      validBefore = now + kGraceMillis;
    }
    debugLog() << "current time: " << now;
    debugLog() << "valid time: " << validBefore;
    dnsConfig_.valid_before = validBefore;
    if (configManager_) {
      configManager_->insertConfigKeyValue(kKeyDnsTime, int64ToString(validBefore));
      configManager_->saveConfigs();
    }
  }
  dnsConfig_.file_version = textMember(doc, "file_version");

  auto configs = configManager_ ? configManager_->getChatConfigs() : nullptr;
  // Unless HTTPS is in use, REST entries with the protocol "https" are left out. A list that
  // offers nothing else then yields no REST host.
  const bool usingHttps = configs && configs->usingHttps.load();
  if (auto it = doc.FindMember("resolver"); it != doc.MemberEnd())
    readHosts(it->value, dnsConfig_.resolverHosts, false);
  if (auto it = doc.FindMember("rest"); it != doc.MemberEnd())
    readHosts(it->value, dnsConfig_.restHosts, !usingHttps);
  readHosts(doc["msync-im"], dnsConfig_.msyncHosts, false);
  return makeError(QXError::QX_NO_ERROR);
}

// Prefers the resolver of the loaded list and falls back to the configured or default address when
// there is no list or no resolver in it. The fallback must pass acceptableServerListUrl, else the
// result is empty and getDnsListFromServer gives up.
std::string QXDNSManager::buildUrl() {
  std::string base;
  bool listLoaded = false;
  {
    std::lock_guard<std::recursive_mutex> lk(stateMutex_);
    listLoaded = dnsConfig_.valid_before != -1;
  }
  if (listLoaded) {
    QXHost host;
    if (getHost(RESOLVER, host)->code == QXError::QX_NO_ERROR)
      base = hostUrl(host) + "/quillon/server.json";
  }
  if (base.empty()) {
    auto configs = configManager_ ? configManager_->getChatConfigs() : nullptr;
    base = configs && configs->privateConfigs ? configs->privateConfigs->serverListUrl
                                              : std::string(QXChatPrivateConfigs::kDefaultServerListUrl);
    if (!acceptableServerListUrl(base)) {
      QXLog::getInstance().getErrorLogStream()
          << "server list address refused (neither https nor loopback http): " << base;
      return std::string();
    }
  }
  std::string fileVersion;
  {
    std::lock_guard<std::recursive_mutex> lk(stateMutex_);
    fileVersion = dnsConfig_.file_version;
  }
  // The app key is encoded because a '#' in it would cut off the rest of the query and an '&'
  // would start another parameter.
  const std::string url = base + "?sdk_version=" +
                          (configManager_ ? configManager_->sdkVersion() : std::string(kSdkVersion)) +
                          "&app_key=" + urlEncode(configManager_ ? configManager_->appKey() : "") +
                          "&file_version=" + fileVersion;
  infoLog() << "buildUrl(): " << url;
  return url;
}

std::string QXDNSManager::restProtocol(const QXHost& host) { return host.protocol; }

// The qualified name reaches the free function. Unqualified, the call would find this member and
// recurse without end.
std::string QXDNSManager::urlEncode(const std::string& text) { return quillon::urlEncode(text); }

void QXDNSManager::synthesizeIPv6(QXHost& host) {
  if (host.ip.empty()) return;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  // A failed lookup leaves the host as it was. That includes text with a port attached, which is
  // not a valid node name for getaddrinfo.
  if (::getaddrinfo(host.ip.c_str(), "http", &hints, &results) != 0 || !results) return;
  for (addrinfo* a = results; a; a = a->ai_next) {
    if (a->ai_family != AF_INET6) continue;
    char text[NI_MAXHOST] = {0};
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, 0) == 0 &&
        text[0] != '\0')
      host.ip = std::string("[") + text + "]";
    // Only the first IPv6 result is tried. Leaving by break, not return, lets the results be
    // freed.
    break;
  }
  ::freeaddrinfo(results);
}

void QXDNSManager::randomServers(QXVector<QXHost>& list) {
  debugLog() << "randomServers ";
  list.withLock([&] {
    // A moved-from vector has unspecified content, hence the clear that follows before hosts are
    // added back.
    std::vector<QXHost> rest = std::move(list.data());
    list.data().clear();
    const size_t n = rest.size();
    for (size_t i = 0; i < n; ++i) {
      // The bound is the number of hosts left: with three hosts the draws are from 3, 2 and 1.
      // Each pick is erased from the rest, so every host returns exactly once.
      const size_t r = static_cast<size_t>(randomInt(static_cast<int>(n - i)));
      list.data().push_back(std::move(rest[r]));
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(r));
    }
  });
}

// Shuffling spreads clients over the hosts. The indexes go back to 0 because a position means
// another host afterwards, and the lock keeps getHost from reading a list while it is being
// rearranged.
void QXDNSManager::ranomOffer() {
  debugLog() << "ranomOffer";
  std::lock_guard<std::recursive_mutex> lk(stateMutex_);
  resolverIndex_ = 0;
  msyncIndex_ = 0;
  restIndex_ = 0;
  for (const QXHost& h : dnsConfig_.msyncHosts.snapshot())
    debugLog() << "imServer before random: " << h.ip;
  randomServers(dnsConfig_.resolverHosts);
  randomServers(dnsConfig_.msyncHosts);
  randomServers(dnsConfig_.restHosts);
  for (const QXHost& h : dnsConfig_.msyncHosts.snapshot())
    debugLog() << "imServer after random: " << h.ip;
}

// Forgets the list without emptying it: -1 hides the hosts from getHost, and the "-1" in the
// configs makes checkDNS download instead of reading the saved file. The file version stays and is
// sent with the next download.
void QXDNSManager::clearDnsConfig() {
  debugLog() << "clearDnsConfig()";
  {
    std::lock_guard<std::recursive_mutex> lk(stateMutex_);
    dnsConfig_.valid_before = -1;
  }
  if (configManager_) configManager_->insertConfigKeyValue(kKeyDnsTime, "-1");
  resolverIndex_ = 0;
  msyncIndex_ = 0;
  restIndex_ = 0;
}

// The port field is not used, so a port has to be part of the address or domain text. An empty
// protocol counts as http.
std::string QXDNSManager::hostUrl(const QXHost& host) {
  std::string scheme = restProtocol(host);
  if (scheme.empty()) scheme = "http";
  // For https the URL keeps the domain name, which the certificate is checked against, while
  // pinHost ties that name to the listed address. The port in the address text wins: with 8443
  // there and 443 in the domain text, the URL carries 8443.
  if (scheme == "https" && !host.ip.empty() && !host.domain.empty()) {
    const auto [address, ipPort] = splitHostPort(host.ip);
    const auto [name, domainPort] = splitHostPort(host.domain);
    QXHttpRequest::pinHost(name, address);
    const std::string& port = ipPort.empty() ? domainPort : ipPort;
    return scheme + "://" + name + (port.empty() ? std::string() : ":" + port);
  }
  return scheme + "://" + (host.ip.empty() ? host.domain : host.ip);
}

bool QXDNSManager::acceptableServerListUrl(const std::string& url) {
  // buildUrl appends its own query to this address, so a '?' or '#' already in it would break the
  // result. Blanks and line breaks are refused as well.
  if (url.find_first_of("?# \t\r\n") != std::string::npos) return false;
  std::string scheme, host;
  if (!QXHttpRequest::urlParts(url, &scheme, &host, nullptr)) return false;
  // Plain http passes only when the host is one of the loopback names, as with a list server on
  // the same machine.
  return scheme == "https" || isLoopbackHost(host);
}

}  // namespace quillon
