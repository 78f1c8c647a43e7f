/*
 * Carries log lines from the threads that build them to the console, the log file and the
 * listeners. A finished stream stamps its text and hands it over; the line waits in pending_ until
 * a drain on writeQueue_ takes the whole batch, posts it to listenerQueue_ and appends it to the
 * file. pendingMu_ guards the waiting lines and their flags, while mu_ guards the file, so with
 * the console echo off a caller does not wait behind a file write.
 */
#include "im/runtime/QXLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <future>
#include <iostream>
#include <limits>

#include "im/runtime/QXFileCompressor.h"
#include "im/runtime/QXTaskQueue.h"
#include "im/runtime/QXUtils.h"
#include "platform/dispatch/Clock.h"

namespace quillon {

// ---- QXLogStream ----

QXLogStream& QXLogStream::operator=(QXLogStream&& o) noexcept {
  if (this != &o) {
    // Assigning over a live stream ends its line, which must be handed over before text_ is
    // replaced.
    if (log_) log_->addTaskToSave(QXLog::stampLine(text_));
    log_ = o.log_;
    text_ = std::move(o.text_);
    // The source goes dead, so its destructor does not hand over the same line again.
    o.log_ = nullptr;
  }
  return *this;
}

QXLogStream::~QXLogStream() {
  if (log_ && log_->hasDestination()) log_->addTaskToSave(QXLog::stampLine(text_));
}

QXLogStream& QXLogStream::operator<<(const void* p) {
  if (log_) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    text_.append(buf);
  }
  return *this;
}

void QXLogStream::appendInt(long long v) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits;
  // r.ptr marks the end, as no terminator is written.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  text_.append(buf, r.ptr);
}

void QXLogStream::appendUInt(unsigned long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  text_.append(buf, r.ptr);
}

void QXLogStream::appendDouble(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%g", v);
  text_.append(buf);
}

// ---- QXLog ----

namespace {

// The local date and time of a wall-clock second.
std::tm localTime(int64_t secs) {
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // Fills the caller's own struct, because stamping threads and the write thread may convert times
  // at once.
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

QXLog& QXLog::getInstance() {
  static QXLog* log = new QXLog();
  return *log;
}

QXLog::QXLog()
    : writeQueue_(std::make_shared<QXTaskQueue>(1)),
      listenerQueue_(std::make_shared<QXTaskQueue>(1)) {
  std::cout << "QXCoreLog::QXCoreLog()" << std::endl;
}

std::string QXLog::stampLine(const std::string& text) {
  const int64_t ms = dispatch::Clock::wallMillis();
  const int64_t secs = ms / 1000;
  // The milliseconds are written without padding: 1700000000042 gives second 1700000000 and "42",
  // and 5 ms gives "5".
  const int millis = static_cast<int>(ms % 1000);
  // The date and time to the second, made once a second on each thread: the
  // local time's conversion and formatting cost more than the rest of a line.
  struct Head {
    // A second no clock returns, so the first line on a thread always formats its head.
    int64_t secs = std::numeric_limits<int64_t>::min();
    char text[64];
    size_t size = 0;
  };
  thread_local Head head;
  if (head.secs != secs) {
    const std::tm tm = localTime(secs);
    const int n = std::snprintf(head.text, sizeof head.text, "[%d/%d/%d %d:%d:%d:",
                                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                tm.tm_min, tm.tm_sec);
    // snprintf returns the length it wanted, or a negative number on error; the clamp keeps the
    // size inside the buffer either way.
    head.size = std::min(static_cast<size_t>(std::max(n, 0)), sizeof head.text - 1);
    head.secs = secs;
  }
  char millisText[16];
  const auto end = std::to_chars(millisText, millisText + sizeof millisText, millis).ptr;
  std::string line;
  line.reserve(head.size + static_cast<size_t>(end - millisText) + 3 + text.size());
  line.append(head.text, head.size);
  line.append(millisText, end);
  line.append("]: ");
  line.append(text);
  return line;
}

QXLogStream QXLog::getLogStream() { return QXLogStream(this); }
QXLogStream QXLog::getErrorLogStream() { return QXLogStream(this); }
QXLogStream QXLog::getDebugLogStream() {
  return level_.load() == 0 ? QXLogStream(this) : QXLogStream();
}

void QXLog::openFileLocked() {
  closeFileLocked();
  if (dir_.empty())
    return;
  const std::string path = dir_ + "/" + kBaseName + ".log";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  file_ = ::fdopen(fd, "a");
  // On success the stream owns the descriptor and fclose closes it; on failure it is still ours to
  // close.
  if (!file_) ::close(fd);
}

void QXLog::closeFileLocked() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void QXLog::setLogPath(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  closeFileLocked();
  dir_ = dir;
  // Mirrors dir_ so that callers can test for a file without mu_. It tells that a directory is
  // set, not that the file opened.
  hasFile_.store(!dir_.empty());
  written_ = 0;
  if (dir_.empty())
    return;
  openFileLocked();
  // The file is opened for appending, so what it already holds counts towards the roll size.
  written_ = static_cast<int64_t>(fileSize(dir_ + "/" + kBaseName + ".log"));
}

std::string QXLog::getLogPath() const {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  return dir_;
}

bool QXLog::hasDestination() const {
  return enableConsoleLog.load() || hasFile_.load() || listenerCount_.load() > 0;
}

void QXLog::addTaskToSave(const std::string& line) {
  if (enableConsoleLog.load()) {
    // Held over all three calls, so lines echoed by several threads do not mix.
    std::lock_guard<std::recursive_mutex> lk(mu_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  if (!hasFile_.load() && listenerCount_.load() == 0) return;
  queueLine(PendingLine{line, nullptr});
}

void QXLog::addLaterLine(const std::string& head, std::function<std::string()> tail) {
  if (enableConsoleLog.load()) {
    addTaskToSave(stampLine(head + tail()));
    return;
  }
  if (!hasFile_.load() && listenerCount_.load() == 0) return;
  // The tail runs later on the write thread, so whatever it reads must still exist then.
  queueLine(PendingLine{stampLine(head), std::move(tail)});
}

void QXLog::queueLine(PendingLine line) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lk(pendingMu_);
    pending_.push_back(std::move(line));
    wake = !drainQueued_;
    drainQueued_ = true;
  }
  // A busy write thread takes this line with the others when it is done;
  // an idle one gets one task, however many lines follow meanwhile.
  if (wake) writeQueue_->addTask([this] { drainPending(); });
}

void QXLog::drainPending() {
  std::vector<PendingLine> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(pendingMu_);
      // Lines that follow within the gathering time join this batch
      // without waking the thread again; a flush cuts the wait short.
      gathered_.wait_for(lk, kGatherTime, [this] { return hurry_ > 0; });
      batch.swap(pending_);
      // The flag is cleared under the lock that found the queue empty. A line queued later
      // therefore sees it false and starts a new drain, and none is left behind.
      if (batch.empty()) {
        drainQueued_ = false;
        return;
      }
    }
    std::vector<std::string> lines;
    lines.reserve(batch.size());
    for (PendingLine& line : batch) {
      // Runs without pendingMu_, so a slow tail does not hold up threads that log, and a tail may
      // itself log a line.
      if (line.tail) line.text += line.tail();
      lines.push_back(std::move(line.text));
    }
    // The next swap gives this vector to pending_; without the clear, the emptied lines would come
    // back as new ones.
    batch.clear();
    saveLines(std::move(lines));
  }
}

void QXLog::saveLog(const std::string& line) { saveLines({line}); }

void QXLog::saveLines(std::vector<std::string> lines) {
  // Shared because the listener task may run after this call has returned.
  auto batch = std::make_shared<const std::vector<std::string>>(std::move(lines));
  if (listenerCount_.load() > 0) {
    listenerQueue_->addTask([this, batch] {
      listeners_.withLock([&] {
        for (const std::string& line : *batch)
          for (QXLogCallbackInterface* l : listeners_.data()) l->onLogLine(line);
      });
    });
  }
  // Recursive, since archiveLogFile() and getLogPath() lock it again further down.
  std::lock_guard<std::recursive_mutex> lk(mu_);
  if (dir_.empty()) return;
  const std::string path = dir_ + "/" + kBaseName + ".log";
  if (!file_ || !fileExists(path)) {
    // Deleted from outside (or never opened): start a fresh file.
    written_ = 0;
    openFileLocked();
    if (!file_) return;
  }
  for (const std::string& line : *batch) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    written_ += static_cast<int64_t>(line.size());
    // Tested after the write, so a line is never split between files: at 2097100, a 100-byte line
    // brings the count to 2097200 and the file rolls.
    if (written_ >= kRollSize) {
      archiveLogFile();
      // The roll could not open a new file; the next batch tries again.
      if (!file_) return;
    }
  }
  std::fflush(file_);
}

void QXLog::archiveLogFile() {
  std::lock_guard<std::recursive_mutex> lk(mu_);
  if (dir_.empty()) return;
  // Closing writes out buffered text before the file is renamed.
  closeFileLocked();
  const std::tm tm = localTime(dispatch::Clock::wallMillis() / 1000);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%s_%04d-%02d-%02d_%02d-%02d-%02d", kBaseName,
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // A second roll within the same second must not overwrite the first
  // archive; a numbered suffix sorts after it, keeping name order = age order.
  std::string archive = dir_ + "/" + stamp + ".log";
  for (int i = 1; fileExists(archive); ++i) {
    archive = dir_ + "/" + stamp + "_" + std::to_string(i) + ".log";
  }
  ::rename((dir_ + "/" + kBaseName + ".log").c_str(), archive.c_str());
  std::vector<std::string> files = logFiles();
  std::sort(files.begin(), files.end());
  // With five names, the two oldest go and the loop stops at 5 - 2 = 3. With three or fewer it
  // stops at once, so the unsigned subtraction cannot wrap.
  for (size_t i = 0; files.size() - i > kKeptArchives; ++i) {
    ::unlink((dir_ + "/" + files[i]).c_str());
  }
  written_ = 0;
  openFileLocked();
}

std::vector<std::string> QXLog::logFiles() const {
  std::vector<std::string> names;
  const std::string dir = getLogPath();
  if (dir.empty()) return names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.find(kBaseName) != std::string::npos) names.push_back(name);
  }
  ::closedir(d);
  return names;
}

std::string QXLog::compressLogFiles(const std::string& archiveName) {
  // Keeps the write thread from appending or rolling while the files are packed.
  std::lock_guard<std::recursive_mutex> lk(mu_);
  const std::string path = dir_ + "/" + archiveName;
  QXFileCompressor gz;
  if (gz.open(path)) {
    for (const std::string& name : logFiles()) gz.addFile(dir_ + "/" + name);
  }
  gz.close();
  return path;
}

void QXLog::addListener(QXLogCallbackInterface* listener) {
  if (!listener) return;
  listeners_.withLock([&] {
    listeners_.insert(listener);
    // Taken from the set's size rather than counted up and down, so removing a listener that was
    // never added leaves it right.
    listenerCount_.store(listeners_.data().size());
  });
}

void QXLog::removeListener(QXLogCallbackInterface* listener) {
  listeners_.withLock([&] {
    listeners_.erase(listener);
    listenerCount_.store(listeners_.data().size());
  });
}

void QXLog::flush() {
  {
    std::lock_guard<std::mutex> lk(pendingMu_);
    // A count rather than a flag, so that one flush ending does not slow down another still
    // waiting.
    ++hurry_;
  }
  gathered_.notify_all();
  struct Unhurry {
    QXLog* log;
    ~Unhurry() {
      std::lock_guard<std::mutex> lk(log->pendingMu_);
      --log->hurry_;
    }
  } unhurry{this};
  std::promise<void> written;
  auto delivered = std::make_shared<std::promise<void>>();
  auto deliveredDone = delivered->get_future();
  // This task runs behind any drain already queued, and a drain ends only when no lines are left.
  // By then their listener tasks are queued too, so the marker it adds comes after them. Calling
  // flush() from a tail or a listener would block the very thread it waits for.
  writeQueue_->addTask([&written, this, delivered] {
    listenerQueue_->addTask([delivered] { delivered->set_value(); });
    written.set_value();
  });
  written.get_future().wait();
  deliveredDone.wait();
}

}  // namespace quillon
