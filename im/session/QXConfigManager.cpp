/*
 * Keeps the client's settings, its login data and the bearer token for REST calls. init() comes
 * first: it stores the configs, loads the JSON config file into a map and creates the DNS manager
 * from which restBaseUrl() takes its hosts. Token getters go through tokenForUse(), which returns
 * the held token while it is fresh and otherwise fetches one with the stored name and password. A
 * generation counter, raised with each successful fetch, shows whether a refused token was already
 * replaced. Where both are held, tokenFetchMutex_ is taken before loginMutex_.
 */
#include "im/runtime/QXJsonReader.h"
#include "im/session/QXConfigManager.h"

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXTimingCollector.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatConfigs.h"
#include "im/runtime/QXConstants.h"
#include "im/session/QXDNSManager.h"
#include "im/storage/QXAttributeValue.h"
#include "im/storage/QXDatabase.h"

namespace quillon {
namespace {


// The whole file, or false when it cannot be opened.
bool readWholeFile(const std::string& path, std::string& text) {
  // Binary mode keeps the bytes as they are. An existing but empty file returns true with an empty
  // text.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

bool QXConfigManager::writePrivateFile(const std::string& path, const std::string& text) {
  // A temporary file renamed over the old one: a crash never leaves half a
  // file, and the file is 0600 whatever mode an older one had.
  const std::string tmp = path + ".tmp";
  // O_TRUNC clears what an interrupted earlier write may have left under the temporary name.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The mode given to open() counts only when the file is created and is cut by the umask; this
  // sets it on a left-over temporary file as well.
  bool ok = ::fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    // write() may take fewer bytes than asked: with 10 bytes and a first write of 6, the next
    // round sends 4 from offset 6. A result of 0 or less ends the loop as a failure.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // close() stands first in the condition so that the descriptor is closed even after a failed
  // write. Its own error counts too, since it can be the first report of lost data.
  ok = ::close(fd) == 0 && ok;
  // Both names lie in the same folder, so the rename replaces the old file in one step; until then
  // a reader still finds the old content.
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

// Either pointer may be null: without a database, tokens are neither loaded nor saved, and without
// the path helper the config file falls back to the current directory when the configs name no
// work path.
QXConfigManager::QXConfigManager(std::shared_ptr<QXDatabase> database,
                                 std::shared_ptr<QXPathUtil> pathUtil)
    : database_(std::move(database)), pathUtil_(std::move(pathUtil)) {}

QXConfigManager::~QXConfigManager() = default;

void QXConfigManager::init(const std::shared_ptr<QXChatConfigs>& configs) {
  // Must come before configFilePath(), which takes the work path from these configs.
  setChatConfigs(configs);
  debugLog() << "QXConfigManager::init() ";
  std::string text;
  const std::string path = configFilePath();
  // The packaged file is used only when the work folder's own file cannot be opened. An empty own
  // file counts as opened and leads to "do nothing".
  if (!readWholeFile(path, text)) {
    const std::string resourcePath = configs ? configs->resourcePath : std::string();
    if (!resourcePath.empty() &&
        readWholeFile(resourcePath + "/" + kConfigFileName, text)) {
      // Copies the packaged file to the work path, where the next start finds it. The result is
      // not needed, as the text is already in memory.
      writePrivateFile(path, text);
    }
  }
  if (text.empty())
    infoLog() << "No config file, do nothing";
  else
    loadConfigText(text);
  // Created last, so the config values are already in the map. Before this restBaseUrl() has no
  // host to offer.
  dnsManager_ = std::make_shared<QXDNSManager>(this);
}

// Adds to the map and replaces equal keys; keys that the text lacks stay. A text that is not a
// JSON object changes nothing.
void QXConfigManager::loadConfigText(const std::string& text) {
  rapidjson::Document doc;
  if (!QXJsonReader::parse(doc, text) || !doc.IsObject()) return;
  for (const auto& m : doc.GetObject()) {
    const std::string key(m.name.GetString(), m.name.GetStringLength());
    const rapidjson::Value& v = m.value;
    if (v.IsString()) {
      // The std::string is made explicitly: a bare const char* would convert to bool and pick that
      // overload. The length keeps embedded zero bytes.
      insertConfigKeyValue(key, std::string(v.GetString(), v.GetStringLength()));
    } else if (v.IsBool()) {
      insertConfigKeyValue(key, v.GetBool());
    } else if (v.IsInt()) {
      // 3 is stored as an int32 and 3.0 as a double. 3000000000 fits neither test and goes to the
      // log line below, like null, arrays and objects.
      insertConfigKeyValue(key, static_cast<int32_t>(v.GetInt()));
    } else if (v.IsDouble()) {  // written with a fraction or an exponent
      insertConfigKeyValue(key, v.GetDouble());
    } else {
      infoLog() << "Error: not supported type: " << static_cast<int>(v.GetType());
    }
  }
  printConfigs();
}

bool QXConfigManager::sortMessageByServerTime() const {
  auto configs = getChatConfigs();
  return configs && configs->sortMessageByServerTime.load();
}

// The caller gets its own reference, so the object stays alive after setChatConfigs() has put
// another in its place.
std::shared_ptr<QXChatConfigs> QXConfigManager::getChatConfigs() const {
  std::lock_guard<std::mutex> lk(configsMutex_);
  return configs_;
}

void QXConfigManager::setChatConfigs(const std::shared_ptr<QXChatConfigs>& configs) {
  std::lock_guard<std::mutex> lk(configsMutex_);
  configs_ = configs;
}

// Every change puts a new value in the map, so a value someone holds from an
// earlier snapshot never changes under them.
void QXConfigManager::insertConfigKeyValue(const std::string& key, bool value) {
  configMap_.set(key, std::make_shared<QXAttributeValue>(value));
}

void QXConfigManager::insertConfigKeyValue(const std::string& key, int32_t value) {
  configMap_.set(key, std::make_shared<QXAttributeValue>(value));
}

void QXConfigManager::insertConfigKeyValue(const std::string& key, double value) {
  configMap_.set(key, std::make_shared<QXAttributeValue>(value));
}

void QXConfigManager::insertConfigKeyValue(const std::string& key, const std::string& value) {
  configMap_.set(key, std::make_shared<QXAttributeValue>(value));
}

// Gives stringValue() whatever type the entry has. On false, value is left as it was.
bool QXConfigManager::getConfigValue(const std::string& key, std::string& value) const {
  std::shared_ptr<QXAttributeValue> entry;
  if (!configMap_.find(key, entry) || !entry) return false;
  value = entry->stringValue();
  return true;
}

std::string QXConfigManager::configFilePath() const {
  std::string dir = workPath();
  if (dir.empty()) dir = pathUtil_ ? pathUtil_->workPath() : std::string(".");
  return dir + "/" + kConfigFileName;
}

void QXConfigManager::saveConfigs() {
  debugLog() << "saveConfigs()";
  rapidjson::StringBuffer buf;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
  w.SetIndent(' ', 4);
  w.StartObject();
  // The loop runs over a snapshot, so changes made to the map meanwhile do not disturb it.
  for (const auto& [key, value] : configMap_.snapshot()) {
    // A null value is given a type that the filter below skips.
    const auto type = value ? value->type() : QXAttributeValue::JSONSTRING;
    if (type != QXAttributeValue::BOOL && type != QXAttributeValue::INT32 &&
        type != QXAttributeValue::DOUBLE && type != QXAttributeValue::STRING) {
      infoLog() << "Error: unkown type";
      continue;
    }
    // Written only after the type test: a key without a value would break the JSON object.
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    switch (type) {
      case QXAttributeValue::BOOL:
        w.Bool(value->boolValue());
        break;
      case QXAttributeValue::INT32:
        w.Int(value->int32Value());
        break;
      case QXAttributeValue::DOUBLE:
        // rapidjson writes 2.0 with its fraction, so loadConfigText() reads it back as a double
        // and not as an int32.
        w.Double(value->doubleValue());
        break;
      default:
        // Only STRING gets here, as the test above has dropped the other types.
        w.String(value->stringValue().data(),
                 static_cast<rapidjson::SizeType>(value->stringValue().size()));
        break;
    }
  }
  w.EndObject();
  const std::string text(buf.GetString(), buf.GetSize());
  if (!writePrivateFile(configFilePath(), text))
    QXLog::getInstance().getErrorLogStream() << "saveConfigs: cannot write " << configFilePath();
  debugLog() << "write to config file: " << text;
}

void QXConfigManager::printConfigs() const {
  if (QXLog::getInstance().getLogLevel() != 0) return;  // debug lines only
  debugLog() << "----------------------begin of config----------------------";
  for (const auto& [key, value] : configMap_.snapshot()) {
    const auto type = value ? value->type() : QXAttributeValue::JSONSTRING;
    if (type == QXAttributeValue::BOOL || type == QXAttributeValue::INT32 ||
        type == QXAttributeValue::DOUBLE || type == QXAttributeValue::STRING)
      debugLog() << "key: " << key << " value: " << value->stringValue();
    else
      debugLog() << "Error: unkown type";
  }
  debugLog() << "----------------------end of config----------------------";
}

// Returns a copy taken under the lock, so name, password and token belong to the same moment.
// Separate getters could straddle a change.
QXConfigManager::LoginInfo QXConfigManager::loginInfo() const {
  std::lock_guard<std::mutex> lk(loginMutex_);
  return loginInfo_;
}

std::string QXConfigManager::loginUserName() const {
  std::lock_guard<std::mutex> lk(loginMutex_);
  return loginInfo_.userName_;
}

// The token and its time are not touched; clearLoginInfo() is what drops them.
void QXConfigManager::setLoginUser(const std::string& userName, const std::string& password) {
  std::lock_guard<std::mutex> lk(loginMutex_);
  loginInfo_.userName_ = userName;
  loginInfo_.password_ = password;
}

void QXConfigManager::clearLoginInfo() {
  std::lock_guard<std::mutex> lk(loginMutex_);
  loginInfo_.userName_.clear();
  loginInfo_.password_.clear();
  loginInfo_.token_.clear();
  // 0 and not -1: tokenForUse() looks for a saved token in the database only at -1, so after this
  // the next use fetches a new one.
  loginInfo_.tokenTime_ = 0;
}

std::string QXConfigManager::appKey() const {
  // One reference serves both the test and the read; asking getChatConfigs() twice could give two
  // different objects.
  auto c = getChatConfigs();
  return c ? c->appKey : std::string();
}

std::string QXConfigManager::workPath() const {
  auto c = getChatConfigs();
  return c ? c->workPath : std::string();
}

bool QXConfigManager::isSandboxMode() const {
  auto c = getChatConfigs();
  return c && c->isSandboxMode.load();
}

std::string QXConfigManager::sdkVersion() const {
  auto c = getChatConfigs();
  return c && !c->sdkVersion.empty() ? c->sdkVersion : std::string(kSdkVersion);
}

std::string QXConfigManager::resource() const {
  auto c = getChatConfigs();
  return c && !c->resource.empty() ? c->resource : std::string(kDefaultResource);
}

std::string QXConfigManager::chatDomain() const {
  // Each level may be missing: no configs, no private configs or an empty domain all lead to the
  // built-in default.
  auto c = getChatConfigs();
  return c && c->privateConfigs && !c->privateConfigs->chatDomain.empty()
             ? c->privateConfigs->chatDomain
             : std::string(kDefaultChatDomain);
}

std::string QXConfigManager::conferenceDomain() const {
  auto c = getChatConfigs();
  return c && c->privateConfigs && !c->privateConfigs->conferenceDomain.empty()
             ? c->privateConfigs->conferenceDomain
             : std::string(kDefaultConferenceDomain);
}

// Returns the base that callers append to, such as "/token" or "/chatfiles". With useNextHost an
// empty string means that no further host was found, which uploadFile() takes as the end of its
// tries.
std::string QXConfigManager::restBaseUrl(bool withAppKey, bool useNextHost) {
  debugLog() << "restBaseUrl()";
  QXDNSManager::QXHost host;
  if (dnsManager_) {
    if (useNextHost) {
      auto error = dnsManager_->getNextAvailableHost(QXDNSManager::REST, host);
      if (error && error->code != QXError::QX_NO_ERROR) return std::string();
    } else {
      dnsManager_->getCurrentHost(QXDNSManager::REST, host);
    }
  }
  if (host.ip.empty() && host.domain.empty()) infoLog() << "restAddress is empty";
  std::string url = QXDNSManager::hostUrl(host);
  if (withAppKey) {
    std::string path = appKey();
    // An app key "org#app" becomes "org/app", so the URL ends in two path levels. Only the first
    // "#" is replaced.
    if (const size_t hash = path.find('#'); hash != std::string::npos) path[hash] = '/';
    url += "/" + path;
  }
  return url;
}

// Asks for a token up to twice with the same URL. 400 and 404 return at once, as the same name and
// password would be refused again; other failures use the second attempt, and the last one decides
// the code: 504 and then 500 gives SERVER_UNKNOWN_ERROR.
int QXConfigManager::fetchTokenForUser(const std::string& userName, const std::string& password,
                                       std::string& token) {
  const std::string url = restBaseUrl(true, false) + "/token";
  debugLog() << "fetchTokenForUser()" << url;
  QXHttpRequest::Parameters body;
  body.set("grant_type", QXHttpRequest::jsonQuote("password"));
  body.set("username", QXHttpRequest::jsonQuote(userName));
  body.set("password", QXHttpRequest::jsonQuote(password));
  int code = QXError::SERVER_UNKNOWN_ERROR;
  for (int attempt = 0; attempt < 2; ++attempt) {
    QXHttpRequest request(url, {}, body, 20);
    request.setScope(transfers_);
    std::string response;
    const int status = request.performWithMethod(response, "POST");
    if (status >= 200 && status <= 299) {
      rapidjson::Document doc;
      // A 2xx answer without a string access_token is final and is not asked for again.
      if (!QXJsonReader::parse(doc, response) || !doc.IsObject() || !doc.HasMember("access_token") ||
          !doc["access_token"].IsString())
        return QXError::SERVER_UNKNOWN_ERROR;
      token.assign(doc["access_token"].GetString(), doc["access_token"].GetStringLength());
      std::lock_guard<std::mutex> lk(loginMutex_);
      // Stores the token only. Its time and the new generation are set by fetchTokenLocked(), so
      // other callers should go through that method.
      loginInfo_.token_ = token;
      return QXError::QX_NO_ERROR;
    }
    infoLog() << "fetchTokenForUser return code : " << status << "  response : " << response
              << " and error desc: " << request.errorDescription();
    switch (status) {
      case 400:
        return QXError::USER_AUTHENTICATION_FAILED;
      case 404:
        return QXError::USER_NOT_FOUND;
      case 504:
        code = QXError::SERVER_TIMEOUT;
        break;
      default:
        code = QXError::SERVER_UNKNOWN_ERROR;
        break;
    }
  }
  return code;
}

int QXConfigManager::fetchToken(const std::string& userName, const std::string& password) {
  // std::mutex is not recursive: tokenForUse() already holds this one and therefore calls
  // fetchTokenLocked() directly.
  std::lock_guard<std::mutex> fetching(tokenFetchMutex_);
  return fetchTokenLocked(userName, password);
}

// The caller must hold tokenFetchMutex_ and must not hold loginMutex_, which is taken inside.
int QXConfigManager::fetchTokenLocked(const std::string& userName, const std::string& password) {
  debugLog() << "fetchToken()";
  const int64_t start = currentTimeMicros();
  std::string token;
  const int code = fetchTokenForUser(userName, password, token);
  logRetrieveTokenTime(start, currentTimeMicros());
  if (code != QXError::QX_NO_ERROR) {
    infoLog() << "fetchToken can't fetch user token: " << code;
    return code;
  }
  debugLog() << "fetchToken success ";
  const int64_t now = currentTimeMillis();
  {
    // Token, time and generation change under one lock, so a reader who sees the new generation
    // also gets the token that belongs to it.
    std::lock_guard<std::mutex> lk(loginMutex_);
    loginInfo_.token_ = token;
    loginInfo_.tokenTime_ = now;
    ++tokenGeneration_;
  }
  // Done after loginMutex_ was released, because the database takes a lock of its own.
  if (database_) database_->saveToken(userName, token, now);
  return code;
}

// Returns the held token if it is fresh, else a fetched one, with its generation. refetch skips
// the freshness test; staleGeneration names the token that the caller found refused. After a
// failed fetch code is set and the return value is whatever token is still held, so code must be
// looked at first.
std::string QXConfigManager::tokenForUse(bool refetch, int& code, uint64_t& generation,
                                         std::optional<uint64_t> staleGeneration) {
  code = QXError::QX_NO_ERROR;
  std::string userName, password;
  {
    std::unique_lock<std::mutex> lk(loginMutex_);
    // Without a given generation the current one counts as stale, so a fetch that another thread
    // finishes while this call waits is recognised as newer.
    if (!staleGeneration) staleGeneration = tokenGeneration_;
    if (!refetch) {
      std::string stored;
      if (loginInfo_.tokenTime_ == -1 && database_) {
        const std::string name = loginInfo_.userName_;
        // The database takes its own lock; none of ours is held meanwhile.
        lk.unlock();
        std::string token;
        int64_t time = -1;
        const bool found = database_->loadToken(name, token, time);
        lk.lock();
        // The lock was open during the database read, so another thread may have set a token or
        // another user meanwhile; the loaded token is taken only if neither happened.
        if (found && loginInfo_.tokenTime_ == -1 && loginInfo_.userName_ == name) {
          loginInfo_.token_ = token;
          loginInfo_.tokenTime_ = time;
          stored = token;
        }
      }
      if (!loginInfo_.token_.empty() &&
          currentTimeMillis() - loginInfo_.tokenTime_ < kTokenLifetimeMillis) {
        debugLog() << "token is valid:  " << maskedSecret(stored)
                   << " time: " << loginInfo_.tokenTime_;
        generation = tokenGeneration_;
        return loginInfo_.token_;
      }
    }
    // Copied here because the fetch runs without loginMutex_, which would otherwise block every
    // login getter for the length of a request.
    userName = loginInfo_.userName_;
    password = loginInfo_.password_;
  }
  // One fetch at a time: calls refused for the same token fetch one new
  // token, the later ones using the token the first one's fetch brought.
  std::lock_guard<std::mutex> fetching(tokenFetchMutex_);
  {
    std::lock_guard<std::mutex> lk(loginMutex_);
    // Example: two calls are refused with generation 3. The first fetches and raises it to 4; the
    // second, having waited for the mutex, finds 4 instead of 3 and returns that token without a
    // request.
    if (tokenGeneration_ != *staleGeneration && !loginInfo_.token_.empty()) {
      generation = tokenGeneration_;
      return loginInfo_.token_;
    }
  }
  code = fetchTokenLocked(userName, password);
  std::lock_guard<std::mutex> lk(loginMutex_);
  generation = tokenGeneration_;
  return loginInfo_.token_;
}

// Drops the error code; getUserToken() is the one to use where a failed fetch must be noticed.
std::string QXConfigManager::getToken(bool refetch) {
  int code = 0;
  uint64_t generation = 0;
  return tokenForUse(refetch, code, generation);
}

std::shared_ptr<QXError> QXConfigManager::getUserToken(std::string& token, bool refetch) {
  auto error = std::make_shared<QXError>(QXError::QX_NO_ERROR);
  token.clear();
  int code = 0;
  uint64_t generation = 0;
  std::string current = tokenForUse(refetch, code, generation);
  // On an error token stays empty, so an older token that tokenForUse() may still return is not
  // passed on.
  if (code != QXError::QX_NO_ERROR)
    error->setErrorCode(code);
  else
    token = std::move(current);
  return error;
}

std::string QXConfigManager::authorizationHeaderValue(bool refetch) {
  return "Bearer " + getToken(refetch);
}

// Pairs the header with the generation of its token, which authorizationAfterRefusal() needs
// later.
QXConfigManager::Authorization QXConfigManager::authorization() {
  int code = 0;
  Authorization out;
  out.headerValue = "Bearer " + tokenForUse(false, code, out.generation);
  return out;
}

QXConfigManager::Authorization QXConfigManager::authorizationAfterRefusal(
    const Authorization& refused) {
  int code = 0;
  Authorization out;
  // refetch is true because the server's refusal outweighs the token's age: by time alone it could
  // still count as fresh.
  out.headerValue = "Bearer " + tokenForUse(true, code, out.generation, refused.generation);
  return out;
}

// For log lines: "abcdefghij" becomes "***ghij". Up to 8 characters nothing is shown, as the last
// four would be half of the secret or more.
std::string QXConfigManager::maskedSecret(const std::string& secret) {
  if (secret.empty()) return std::string();
  if (secret.size() <= 8) return "***";
  return "***" + secret.substr(secret.size() - 4);
}

}  // namespace quillon
