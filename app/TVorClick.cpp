/*
 * Turns each event into one dictionary record and routes it either to the persistent event list or
 * straight to the log server; crash records take a separate list and a separate upload. One mutex
 * covers both lists, the drop counter and the two upload flags, and it is released before a post
 * starts, so events can still be stored while an upload runs. The upload callbacks take the lock
 * again to remove what was sent and clear the flag. Event records go as one batch and are removed
 * by count, while crash records go singly, each success starting the next.
 */
#include "app/TVorClick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/AppConfig.h"
#include "app/DeviceHelper.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TNetWorkManagerFiles.h"
#include "app/TUserModel.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Compression.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Analytics.h"

namespace {

// Guards the read-modify-write of both stores and the upload bookkeeping.
std::mutex& storeMutex() {
  // The mutex is not recursive. Code holding it uses the Locked helpers, since calling norLogs(),
  // saveNorLog() or isUploading() there would deadlock.
  static std::mutex mu;
  return mu;
}

// Event records dropped from the front of "logNor" since the process started
// (by uploads and by the cap). A finished upload compares it with its value at
// the start to know how many of the records it sent are still stored.
uint64_t gNorDropped = 0;
// Set while a batch from updataNormalLog() is out, so a second round cannot send the same records
// again. Real-time posts leave it alone.
bool gNorUploading = false;
// Stays true across a whole chain of crash posts, not just one, until the list is empty or a post
// fails.
bool gCrashUploading = false;

std::shared_ptr<ns::UserDefaults> defaults() {
  return ns::UserDefaults::standard();
}

// A copy that JSON can always write: values JSON has no form for (data,
// dates, objects, NaN and infinities) become their description text.
ns::Value jsonSafe(const ns::Value& value) {
  switch (value.kind()) {
    case ns::ValueKind::Array: {
      ns::Value out = ns::Value::array();
      for (const auto& item : value.items())
        out.push(jsonSafe(item));
      return out;
    }
    case ns::ValueKind::Dictionary: {
      ns::Value out = ns::Value::dict();
      for (const auto& [key, item] : value.entries())
        out.set(key, jsonSafe(item));
      return out;
    }
    case ns::ValueKind::Number:
      // Integers and finite floats pass unchanged; only NaN and the infinities become text.
      return value.isFloating() && !std::isfinite(value.doubleValue())
                 ? ns::Value(value.description())
                 : value;
    case ns::ValueKind::Nil:
    case ns::ValueKind::Null:
    case ns::ValueKind::String:
      return value;
    default:
      return ns::Value(value.description());
  }
}

std::string compactJSON(const ns::Value& value) {
  auto text = ns::JSON::write(jsonSafe(value));
  return text ? *text : std::string("[]");
}

// "logNor" as a list: an array as it is, a text holding the JSON of an array,
// otherwise empty. Caller holds the store lock.
ns::Value readNorLocked() {
  const ns::Value stored = defaults()->objectForKey(TVorClick::kNorLogKey);
  if (stored.isArray())
    return stored;
  // The empty text is the stored form of an empty list, so it skips the parser. Text that does not
  // parse to an array also reads as an empty list.
  if (stored.isString() && !stored.string().empty()) {
    auto parsed = ns::JSON::parse(stored.string());
    if (parsed && parsed->isArray())
      return std::move(*parsed);
  }
  return ns::Value::array();
}

// An empty list is stored as the empty text.
void writeNorLocked(const ns::Value& list) {
  defaults()->setString(list.count() == 0 ? std::string() : compactJSON(list),
                        TVorClick::kNorLogKey);
  defaults()->synchronize();
}

// A stored value of another kind reads as an empty list, and the next save replaces it.
ns::Value readCrashLocked() {
  const ns::Value stored = defaults()->objectForKey(TVorClick::kCrashLogKey);
  return stored.isArray() ? stored : ns::Value::array();
}

// Drops the oldest records beyond the cap; answers how many went.
size_t trimToCap(ns::Value& list) {
  size_t dropped = 0;
  // With 5002 records and a cap of 5000, the two at the front go and 2 is returned.
  while (list.count() > TVorClick::kMaxStoredRecords) {
    list.removeAt(0);
    ++dropped;
  }
  return dropped;
}

std::optional<ns::Data> gzipJSON(const ns::Value& value) {
  auto text = ns::JSON::write(jsonSafe(value));
  if (!text)
    return std::nullopt;
  return ns::compression::gzipCompress(*text);
}

// Fields are laid down in order of precedence: base fields, then module, op and type, then the
// entries of htmlF. An "op" in htmlF therefore replaces the label. Without a label, "op" keeps the
// empty text from getNorDic().
void record(const std::string& module,
            const std::optional<std::string>& label,
            bool realTime,
            const ns::Value& htmlF) {
  auto& analytics = svc::Analytics::shared();
  if (label)
    analytics.event(module, *label);
  else
    analytics.event(module);

  ns::Value dic = TVorClick::getNorDic();
  dic.set("module", module);
  if (label)
    dic.set("op", *label);
  // Replaces the "log_crash" that getNorDic() sets by default.
  dic.set("type", "log_normal");
  for (const auto& [key, value] : htmlF.entries()) {
    if (key == "etc" && value.isDictionary())
      dic.set(key, compactJSON(value));
    else
      dic.set(key, jsonSafe(value));
  }
  if (realTime)
    TVorClick::updataNormalLogOne(dic);
  else
    TVorClick::saveNorLog(dic);
}

}  // namespace

void TVorClick::event(const std::string& module) {
  record(module, std::nullopt, false, {});
}

void TVorClick::event(const std::string& module, const std::string& label) {
  record(module, label, false, {});
}

void TVorClick::event(const std::string& module, const std::string& label, const ns::Value& htmlF) {
  record(module, label, false, htmlF);
}

void TVorClick::event(const std::string& module, const std::string& label, bool realTime) {
  record(module, label, realTime, {});
}

void TVorClick::event(const std::string& module,
                      const std::string& label,
                      bool realTime,
                      const ns::Value& htmlF) {
  record(module, label, realTime, htmlF);
}

// "userid" and "version" are left out when unknown, while a missing session id is stored as empty
// text. saveCrashLog() relies on the "log_crash" type set here.
ns::Value TVorClick::getNorDic() {
  ns::Value dic = ns::Value::dict();
  dic.set("app", "OrvantaParent");
  dic.set("os", "ios");
  dic.set("uuid", GlobalUtils::getDeviceIMei());
  dic.set("system_version", ov::device::systemVersionText());
  dic.set("model", app::device::platformString());
  if (auto userId = TUserModel::sharedUser()->userId())
    dic.set("userid", *userId);
  dic.set("type", "log_crash");
  dic.set("server_type", "prod");
  if (auto version = GlobalUtils::getAppVersion())
    dic.set("version", *version);
  // Taken when the record is made, so a record that waits for a later round keeps the time of its
  // event.
  dic.set("time",
          ns::DateFormatter("yyyy-MM-dd HH:mm:ss").stringFromDate(dispatch::Clock::wallSeconds()));
  dic.set("module", "");
  dic.set("op", "");
  dic.set("network",
          OVCheckNetWork::networkStrFromType(OVCheckNetWork::dataNetworkTypeFromStatusBar()));
  dic.set("extra", "");
  dic.set("session_id", defaults()->stringForKey(kSessionIdKey).value_or(""));
  return dic;
}

ns::Value TVorClick::norLogs() {
  std::lock_guard lock(storeMutex());
  return readNorLocked();
}

ns::Value TVorClick::crashLogs() {
  std::lock_guard lock(storeMutex());
  return readCrashLocked();
}

void TVorClick::saveNorLog(const ns::Value& record) {
  if (record.isNil())
    return;
  std::lock_guard lock(storeMutex());
  ns::Value list = readNorLocked();
  list.push(jsonSafe(record));
  // The counter must change under the same lock as the list, because a running upload uses it to
  // work out which of its records are still at the front.
  gNorDropped += trimToCap(list);
  writeNorLocked(list);
}

std::string TVorClick::crashReport(const CrashException& exception) {
  std::string text = "=============异常崩溃报告=============\nname:\n" + exception.name +
                     "\nreason:\n" + exception.reason + "\ncallStackSymbols:\n";
  // Frames are joined by line breaks with none after the last; an empty stack leaves just the
  // heading.
  for (size_t i = 0; i < exception.callStackSymbols.size(); ++i) {
    if (i)
      text += "\n";
    text += exception.callStackSymbols[i];
  }
  return text;
}

void TVorClick::saveCrashLog(const CrashException& exception) {
  ns::Value dic = getNorDic();
  dic.set("extra", crashReport(exception));
  std::lock_guard lock(storeMutex());
  ns::Value list = readCrashLocked();
  list.push(dic);
  // The drop count is not needed here: crash uploads recognise their record by comparing it, not
  // by counting.
  trimToCap(list);
  defaults()->setObject(list, kCrashLogKey);
  // Done before returning because the crash handler ends the process right after this call.
  defaults()->synchronize();
}

std::string TVorClick::channelURL(const std::string& channel) {
  return AppConfig::logServerRoot() + "log?_c=" + channel + "&_l=alert&_type=2";
}

void TVorClick::updataNormalLogOne(const ns::Value& record) {
  if (record.isNil())
    return;
  // Wrapped in an array so a single record has the same shape as a batch.
  auto body = gzipJSON(ns::Value::array({record}));
  if (!body)
    return;
  TNetWorkManagerFiles::sharedClient()->httpPostLogRequset(
      channelURL(kNormalChannel), {}, std::move(*body), [] {}, [] {});
}

void TVorClick::updataNormalLog() {
  ns::Value list;
  uint64_t droppedAtStart = 0;
  {
    std::lock_guard lock(storeMutex());
    if (gNorUploading)
      return;
    list = readNorLocked();
    if (list.count() == 0)
      return;
    gNorUploading = true;
    // Read under the same lock as the list; a record dropped between the two reads would otherwise
    // be miscounted.
    droppedAtStart = gNorDropped;
  }
  // Compression runs without the lock, so saving events does not wait for it.
  auto body = gzipJSON(list);
  if (!body) {
    std::lock_guard lock(storeMutex());
    // Without this reset every later round would return early.
    gNorUploading = false;
    return;
  }
  const size_t sent = list.count();
  TNetWorkManagerFiles::sharedClient()->httpPostLogRequset(
      channelURL(kNormalChannel), {}, std::move(*body),
      [sent, droppedAtStart] {
        std::lock_guard lock(storeMutex());
        // The lock is held until the list is written back, so a new round cannot pick up the
        // records just sent.
        gNorUploading = false;
        // The sent records were the front of the list; some may have left it
        // already through the cap.
        const uint64_t goneSince = gNorDropped - droppedAtStart;
        // If 5000 were sent and 20 saved meanwhile, the cap has dropped 20 sent ones, so 4980 are
        // removed and the 20 new ones stay. When the cap has dropped as many as were sent, nothing
        // is removed.
        size_t remove = sent > goneSince ? sent - static_cast<size_t>(goneSince) : 0;
        ns::Value current = readNorLocked();
        remove = std::min(remove, current.count());
        for (size_t i = 0; i < remove; ++i)
          current.removeAt(0);
        gNorDropped += remove;
        writeNorLocked(current);
      },
      [] {
        std::lock_guard lock(storeMutex());
        gNorUploading = false;
      });
}

namespace {

// Expects gCrashUploading to be set already and the lock to be free. It sends the oldest record,
// and its success callback calls it again until the list is empty.
void uploadNextCrash() {
  ns::Value first;
  {
    std::lock_guard lock(storeMutex());
    ns::Value list = readCrashLocked();
    const size_t stored = list.count();
    // A stored entry that is no record cannot be sent; it is dropped rather
    // than blocking every later round.
    while (list.count() > 0 && !list.at(0).isDictionary())
      list.removeAt(0);
    if (list.count() != stored) {
      defaults()->setObject(list, TVorClick::kCrashLogKey);
      defaults()->synchronize();
    }
    if (list.count() == 0) {
      gCrashUploading = false;
      return;
    }
    first = list.at(0);
  }
  // Crash reports reach no screen: no print waits for them.
  dispatch::PendingWork::Unseen unseen;
  TNetWorkManager::sharedClient()->httpPostRequset(
      TNetWorkManager::crashChannelURL(), first,
      [first](const ns::Value&) {
        {
          std::lock_guard lock(storeMutex());
          // The list is read afresh because the cap may have dropped the sent record meanwhile;
          // the front is removed only if it still equals that record, so an unsent one is not
          // lost.
          ns::Value list = readCrashLocked();
          if (list.count() > 0 && list.at(0) == first)
            list.removeAt(0);
          defaults()->setObject(list, TVorClick::kCrashLogKey);
          defaults()->synchronize();
        }
        // Called after the inner block has released the lock, which this function takes again.
        uploadNextCrash();
      },
      [](const std::string&) {
        // The records wait for the next round; nothing on screen changes.
        std::lock_guard lock(storeMutex());
        gCrashUploading = false;
      });
}

}  // namespace

void TVorClick::updataCaptureCrash() {
  {
    // Checking and setting the flag under one lock lets only one caller start a chain.
    std::lock_guard lock(storeMutex());
    if (gCrashUploading || readCrashLocked().count() == 0)
      return;
    gCrashUploading = true;
  }
  uploadNextCrash();
}

// Each upload has its own flag, so a crash chain still running does not hold up the event batch.
void TVorClick::updataTwentyMinLater() {
  updataCaptureCrash();
  updataNormalLog();
}

void TVorClick::httpPostLogRequset(const std::string& url,
                                   const ns::Value& params,
                                   const std::string& DBName,
                                   const std::string& listName,
                                   std::function<void(const ns::Value&)> sucess,
                                   std::function<void(const std::string&)> error) {
  (void)url;
  auto fail = [error] {
    if (error)
      error("");
  };
  std::optional<ns::Data> body;
  // Fragments are allowed so that a bare text or number can be posted as well as an array or
  // dictionary.
  if (auto text = ns::JSON::write(jsonSafe(params), {.pretty = false, .allowFragments = true}))
    body = ns::compression::gzipCompress(*text);
  if (!body) {
    // A body that cannot be built is reported through the same callback as a failed post, handed
    // to the main queue.
    dispatch::onMain(fail);
    return;
  }
  TNetWorkManagerFiles::sharedClient()->httpPostLogRequset(
      channelURL(DBName + ":" + listName), {}, std::move(*body),
      [sucess] {
        if (sucess)
          sucess(ns::Value());
      },
      fail);
}

// Real-time records and httpPostLogRequset() posts are not counted.
bool TVorClick::isUploading() {
  std::lock_guard lock(storeMutex());
  return gNorUploading || gCrashUploading;
}

// The stored lists stay as they are; only the counter and flags are cleared.
void TVorClick::resetForTesting() {
  std::lock_guard lock(storeMutex());
  gNorDropped = 0;
  gNorUploading = false;
  gCrashUploading = false;
}
