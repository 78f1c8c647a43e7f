#pragma once
// One log line per slow core step ("[tag] ... time spent"). Time points are
// wall-clock microseconds from currentTimeMicros().

#include <cstdint>
#include <string>

namespace quillon {

int64_t currentTimeMicros();

// "%2d:%2d:%3d" of minutes (capped at 59), seconds and milliseconds.
std::string formatTimeSpent(int64_t start, int64_t end);

// Always written (information lines).
void logChatLoginTime(int64_t start, int64_t end);
void logImLoginTime(int64_t start, int64_t end);
// Debug lines: written only while the log level is 0.
void logRetrieveTokenTime(int64_t start, int64_t end);
void logRetrieveContactsTime(int64_t start, int64_t end, int32_t count);
void logRetrieveGroupsTime(int64_t start, int64_t end, int32_t count);
void logLoadConversationsTime(int64_t start, int64_t end, int32_t conversationCount,
                              int32_t messageCount);
void logLoadLocalGroupsTime(int64_t start, int64_t end, int32_t count);
void logDownloadFileTime(int64_t start, int64_t end, const std::string& url, uint64_t bytes);
void logUploadFileTime(int64_t start, int64_t end, const std::string& path, uint64_t bytes);
void logRetrieveGroupDetailTime(int64_t start, int64_t end, const std::string& groupId);

}  // namespace quillon
