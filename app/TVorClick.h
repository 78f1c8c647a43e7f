#pragma once
// The analytics call of every screen. Each event goes to the usage-analytics
// client and becomes a log record of the app's own: stored under user
// defaults "logNor" (the JSON text of an array) and uploaded in gzip batches
// to the log server's normal channel, or, with the real-time flag, uploaded
// alone at once. Crash records live under "logCrash" (an array) and go to the
// crash channel one by one as signed forms.
//
// Both stores keep at most kMaxStoredRecords records (the newest), so an
// unreachable log server cannot make them grow without bound. A successful
// batch upload removes only the records it sent; records stored meanwhile wait
// for the next round. Uploads never touch the UI.
//
// Thread-safe; the upload outcomes are handled on the main queue.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class TVorClick {
 public:
  static constexpr const char* kNorLogKey = "logNor";
  static constexpr const char* kCrashLogKey = "logCrash";
  static constexpr const char* kSessionIdKey = "session_id";
  static constexpr const char* kNormalChannel = "app_OrvantaParent_ios:normal";
  static constexpr const char* kCrashChannel = "app_OrvantaParent_ios:crash";
  static constexpr size_t kMaxStoredRecords = 5000;
  // Seconds between upload rounds (the start-up code runs the timer).
  static constexpr double kUploadInterval = 1200;

  // What a crash report is made of.
  struct CrashException {
    std::string name;
    std::string reason;
    std::vector<std::string> callStackSymbols;
  };

  // --- events ---
  static void event(const std::string& module);
  static void event(const std::string& module, const std::string& label);
  // Every entry of `htmlF` (a dictionary) goes into the record over the
  // fields of the same name; an "etc" dictionary is stored as its JSON text.
  static void event(const std::string& module, const std::string& label, const ns::Value& htmlF);
  // With `realTime` the record is uploaded alone at once and not stored.
  static void event(const std::string& module, const std::string& label, bool realTime);
  static void event(const std::string& module,
                    const std::string& label,
                    bool realTime,
                    const ns::Value& htmlF);
  // A text literal would otherwise turn into the real-time flag.
  static void event(const std::string& module, const std::string& label, const char*) = delete;

  // --- records ---
  // A new record with the base fields ("type" "log_crash").
  static ns::Value getNorDic();
  // The stored event records (an array, possibly empty).
  static ns::Value norLogs();
  // The stored crash records (an array, possibly empty).
  static ns::Value crashLogs();
  static void saveNorLog(const ns::Value& record);
  static void saveCrashLog(const CrashException& exception);
  // The report text of a crash record's "extra".
  static std::string crashReport(const CrashException& exception);

  // --- uploads ---
  // Log server root + "log?_c=" + channel + "&_l=alert&_type=2".
  static std::string channelURL(const std::string& channel);
  // Uploads one record as a batch of its own (nil: nothing); not kept on failure.
  static void updataNormalLogOne(const ns::Value& record);
  // Uploads every stored event record as one batch.
  static void updataNormalLog();
  // Uploads the stored crash records one after the other; a failure stops
  // the round and keeps the rest.
  static void updataCaptureCrash();
  // One upload round: crash records, then the event batch. Runs at start-up
  // and every kUploadInterval seconds.
  static void updataTwentyMinLater();
  // Posts any JSON-able object, gzip-compressed, to the channel
  // "<DBName>:<listName>". `url` is not used. Success gets nil, failure "".
  static void httpPostLogRequset(const std::string& url,
                                 const ns::Value& params,
                                 const std::string& DBName,
                                 const std::string& listName,
                                 std::function<void(const ns::Value&)> sucess,
                                 std::function<void(const std::string&)> error);

  // Whether a batch or crash upload round is under way.
  static bool isUploading();

  // Tests: forget upload state kept in memory.
  static void resetForTesting();
};
