/*
 * Turns pairs of wall-clock readings into one-line duration records in the log. A caller reads
 * currentTimeMicros() before and after a step and hands both values to the function for that step,
 * which formats their difference with formatTimeSpent() behind a bracketed tag. The two login
 * functions write to the information stream, the others to the debug stream. Nothing is kept here
 * between calls.
 */
#include "im/runtime/QXTimingCollector.h"

#include <chrono>
#include <cstdio>

#include "im/runtime/QXLog.h"
#include "platform/dispatch/Clock.h"

namespace quillon {

int64_t currentTimeMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             dispatch::Clock::wallNow().time_since_epoch())
      .count();
}

std::string formatTimeSpent(int64_t start, int64_t end) {
  const int64_t d = end - start;
  // Integer divisions cut the fields out: 65432100 microseconds give 1 minute, 65 % 60 = 5 seconds
  // and 65432 % 1000 = 432 milliseconds, printed as " 1: 5:432".
  int64_t minutes = d / 60000000;
  // Only the minutes are capped; the other two fields keep running, so 3723045000 microseconds (62
  // minutes) print as "59: 3: 45".
  if (minutes >= 60) minutes = 59;
  const int64_t seconds = (d / 1000000) % 60;
  const int64_t millis = (d / 1000) % 1000;
  // The widths in the format are minimums padded with spaces, and 48 bytes hold even three
  // full-length ints.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%2d:%2d:%3d", static_cast<int>(minutes),
                static_cast<int>(seconds), static_cast<int>(millis));
  return buf;
}

namespace {

QXLog& log() { return QXLog::getInstance(); }

std::string tag(const char* t) { return std::string("[") + t + "]"; }

}  // namespace

void logChatLoginTime(int64_t start, int64_t end) {
  log().getLogStream() << tag("chat login time") << formatTimeSpent(start, end);
}

void logImLoginTime(int64_t start, int64_t end) {
  log().getLogStream() << tag("im login time") << formatTimeSpent(start, end);
}

void logRetrieveTokenTime(int64_t start, int64_t end) {
  log().getDebugLogStream() << tag("retrieve token time") << formatTimeSpent(start, end);
}

void logRetrieveContactsTime(int64_t start, int64_t end, int32_t count) {
  auto s = log().getDebugLogStream();
  // Leaves before the tag and time texts are built when the stream is not live; the debug
  // functions below do the same.
  if (!s.isLive()) return;
  s << tag("retrieve contacts from server time") << " time spent on loading contacts size :"
    << count << " with time spent : " << formatTimeSpent(start, end);
}

void logRetrieveGroupsTime(int64_t start, int64_t end, int32_t count) {
  auto s = log().getDebugLogStream();
  if (!s.isLive()) return;
  s << tag("retrieve groups from server time") << " time spent on loading groups size :" << count
    << " with time spent : " << formatTimeSpent(start, end);
}

// Both counts have the same type, so swapped arguments would compile and show up only in the log
// text.
void logLoadConversationsTime(int64_t start, int64_t end, int32_t conversationCount,
                              int32_t messageCount) {
  auto s = log().getDebugLogStream();
  if (!s.isLive()) return;
  s << tag("load all conversations time")
    << " time spent on loading all conversations : conversation size " << conversationCount
    << " messages count : " << messageCount << " with time spent : "
    << formatTimeSpent(start, end);
}

void logLoadLocalGroupsTime(int64_t start, int64_t end, int32_t count) {
  auto s = log().getDebugLogStream();
  if (!s.isLive()) return;
  s << tag("load all local groups") << " load all local group with size : " << count
    << " with time spent : " << formatTimeSpent(start, end);
}

void logDownloadFileTime(int64_t start, int64_t end, const std::string& url, uint64_t bytes) {
  auto s = log().getDebugLogStream();
  if (!s.isLive()) return;
  s << tag("download file time") << " download file : " << url << " size : " << bytes
    << " time spent : " << formatTimeSpent(start, end);
}

void logUploadFileTime(int64_t start, int64_t end, const std::string& path, uint64_t bytes) {
  auto s = log().getDebugLogStream();
  if (!s.isLive()) return;
  s << tag("upload file time") << " upload file : " << path << " size : " << bytes
    << " time spent : " << formatTimeSpent(start, end);
}

void logRetrieveGroupDetailTime(int64_t start, int64_t end, const std::string& groupId) {
  auto s = log().getDebugLogStream();
  if (!s.isLive()) return;
  s << tag("sync groups time") << " retrieve group details from server with group id : "
    << groupId << " timeSpent : " << formatTimeSpent(start, end);
}

}  // namespace quillon
