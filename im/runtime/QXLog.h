#pragma once
// The IM core's running log. A line is built with a short-lived QXLogStream
// and handed over when it goes away: stamped with the local time, echoed to
// standard output when enabled, and written by a worker thread to
// "<log dir>/quillon.log", which rolls at 2 MiB into time-stamped archives
// (the newest three are kept).
//
//   QXLog::getInstance().getLogStream() << "connected to " << host;

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "im/runtime/QXSet.h"

namespace quillon {

class QXLog;
class QXTaskQueue;

class QXLogCallbackInterface {
 public:
  virtual ~QXLogCallbackInterface() = default;
  // Every stamped line, without line break, on the log's listener thread.
  virtual void onLogLine(const std::string& line) = 0;
};

class QXLogStream {
 public:
  QXLogStream() = default;  // dead: appends nothing, hands over nothing
  explicit QXLogStream(QXLog* log) : log_(log) {}
  QXLogStream(QXLogStream&& o) noexcept : log_(o.log_), text_(std::move(o.text_)) {
    o.log_ = nullptr;
  }
  QXLogStream& operator=(QXLogStream&& o) noexcept;
  QXLogStream(const QXLogStream&) = delete;
  QXLogStream& operator=(const QXLogStream&) = delete;
  // Finishes a live line: stamps it and hands it to the log.
  ~QXLogStream();

  bool isLive() const { return log_ != nullptr; }

  QXLogStream& operator<<(std::string_view s) {
    if (log_) text_.append(s);
    return *this;
  }
  QXLogStream& operator<<(const char* s) {
    if (log_ && s) text_.append(s);
    return *this;
  }
  QXLogStream& operator<<(const std::string& s) { return *this << std::string_view(s); }
  QXLogStream& operator<<(char c) {
    if (log_) text_.push_back(c);
    return *this;
  }
  QXLogStream& operator<<(bool b) {  // stream default: 1 / 0
    if (log_) text_.push_back(b ? '1' : '0');
    return *this;
  }
  template <class T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
  QXLogStream& operator<<(T v) {
    if (log_) appendNumber(v);
    return *this;
  }
  QXLogStream& operator<<(const void* p);

 private:
  template <class T>
  void appendNumber(T v) {
    if constexpr (std::is_enum_v<T>) {
      appendInt(static_cast<long long>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
      appendDouble(static_cast<double>(v));
    } else if constexpr (std::is_signed_v<T>) {
      appendInt(static_cast<long long>(v));
    } else {
      appendUInt(static_cast<unsigned long long>(v));
    }
  }
  void appendInt(long long v);
  void appendUInt(unsigned long long v);
  void appendDouble(double v);  // six significant digits, as a stream would

  QXLog* log_ = nullptr;
  std::string text_;
};

class QXLog {
 public:
  static constexpr int64_t kRollSize = 2097152;  // 2 MiB
  static constexpr size_t kKeptArchives = 3;
  static constexpr const char* kBaseName = "quillon";

  // The one log of the process, made on first use and never destroyed.
  static QXLog& getInstance();

  QXLogStream getLogStream();
  QXLogStream getErrorLogStream();
  // Live only while the level is 0.
  QXLogStream getDebugLogStream();

  void setLogLevel(int32_t level) { level_.store(level); }
  int32_t getLogLevel() const { return level_.load(); }

  // Echo every line to standard output.
  std::atomic<bool> enableConsoleLog{false};

  // Closes the current file and continues in "<dir>/quillon.log" (mode 0600);
  // an empty `dir` ends the file: lines then go to the console and the
  // listeners only.
  void setLogPath(const std::string& dir);
  std::string getLogPath() const;

  // Echoes a stamped line and queues its saving; callers never wait for disk.
  // Lines gather for a moment (kGatherTime) and while the write thread is
  // busy, and only a line that finds it idle wakes it.
  void addTaskToSave(const std::string& line);
  // A line whose end `tail` makes when the write thread writes it (a dump
  // built from copies): stamped now, "<stamp>head<tail()>", in its place
  // among the other lines. Made at once when the console echoes lines.
  void addLaterLine(const std::string& head, std::function<std::string()> tail);
  // Runs on the write thread: listeners, then the file, rolling when full.
  void saveLog(const std::string& line);
  // Whether a line handed over now would go anywhere (console, file or a
  // listener); a line that would not is neither stamped nor handed over.
  bool hasDestination() const;
  void archiveLogFile();
  // Names of the entries of the log directory that contain "quillon".
  std::vector<std::string> logFiles() const;
  // Packs every log file into "<dir>/<name>" (gzip) and returns that path.
  std::string compressLogFiles(const std::string& archiveName);

  // Listeners are borrowed; remove one before it goes away. After
  // removeListener returns it is not called again.
  void addListener(QXLogCallbackInterface* listener);
  void removeListener(QXLogCallbackInterface* listener);

  // Blocks until every line handed over so far is written and delivered.
  void flush();

  // Stamps `text` with the local time: "[Y/M/D h:m:s:ms]: text".
  static std::string stampLine(const std::string& text);

 private:
  QXLog();
  ~QXLog() = delete;
  void openFileLocked();
  void closeFileLocked();
  // A line handed over; its text ends with tail() when a tail is set.
  struct PendingLine {
    std::string text;
    std::function<std::string()> tail;
  };
  void queueLine(PendingLine line);
  // Write thread: takes the gathered lines until none are left.
  void drainPending();
  void saveLines(std::vector<std::string> lines);

  mutable std::recursive_mutex mu_;
  std::FILE* file_ = nullptr;
  int64_t written_ = 0;
  std::string dir_;
  std::atomic<int32_t> level_{0};
  std::atomic<bool> hasFile_{false};
  std::atomic<size_t> listenerCount_{0};
  // Lines handed over and not yet taken by the write thread; `drainQueued_`
  // while a drain task is queued or running.
  std::mutex pendingMu_;
  std::vector<PendingLine> pending_;
  bool drainQueued_ = false;
  // The write thread gathers lines this long before writing them, so a
  // steady stream of lines wakes it once per gathering time instead of once
  // per line; a flush (`hurry_` above zero) writes at once.
  static constexpr std::chrono::milliseconds kGatherTime{1};
  std::condition_variable gathered_;
  int hurry_ = 0;
  std::shared_ptr<QXTaskQueue> writeQueue_;
  std::shared_ptr<QXTaskQueue> listenerQueue_;
  QXSet<QXLogCallbackInterface*> listeners_;
};

// The shared log's two streams, for short call sites.
inline QXLogStream infoLog() { return QXLog::getInstance().getLogStream(); }
inline QXLogStream debugLog() { return QXLog::getInstance().getDebugLogStream(); }

}  // namespace quillon
