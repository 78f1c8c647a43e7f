/*
 * Keeps the requests a server handed over, in order of arrival, and lets tests look them up or
 * wait for them. The list is read and changed under one mutex, and lookups return copies, which
 * stay valid after clear(). add() wakes the callers blocked in waitForCount(). The text helpers
 * here bring paths, header names and percent escapes into the form that lookups compare.
 */
#include "tools/sandbox/RequestLog.h"

#include <algorithm>
#include <cctype>

namespace sandbox {

std::string normalizePath(const std::string& path) {
  if (path.empty() || path.front() != '/') return "/" + path;
  return path;
}

std::string toLower(std::string s) {
  // The parameter is unsigned char because std::tolower() is undefined for negative values, which
  // a plain char above 127 may have.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentDecode(const std::string& in, bool plusIsSpace) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. An escape cut short by the end of the text,
      // such as "%4", fails the length test above and is copied unchanged.
      out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> RecordedRequest::param(const std::string& name) const {
  // A query field hides a form field of the same name.
  if (auto it = queryParams.find(name); it != queryParams.end()) return it->second;
  if (auto it = form.find(name); it != form.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  if (auto it = headers.find(toLower(name)); it != headers.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::cookie(const std::string& name) const {
  if (auto it = cookies.find(name); it != cookies.end()) return it->second;
  return std::nullopt;
}

void RequestLog::add(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // Notified after the lock is dropped, so a woken waiter does not at once block on the mutex.
  changed_.notify_all();
}

std::vector<RecordedRequest> RequestLog::all() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> RequestLog::forPath(const std::string& path) const {
  // An empty path means "/" here and in count(), not every request as in last() and
  // waitForCount().
  const std::string p = normalizePath(path);
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == p) out.push_back(r);
  return out;
}

std::optional<RecordedRequest> RequestLog::last(const std::string& path) const {
  // Empty stays empty as the mark for any path; normalizePath() would turn it into "/".
  const std::string p = path.empty() ? std::string() : normalizePath(path);
  std::lock_guard lock(mutex_);
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
    if (p.empty() || it->path == p) return *it;
  return std::nullopt;
}

std::size_t RequestLog::size() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t RequestLog::count(const std::string& path) const {
  const std::string p = normalizePath(path);
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) { return r.path == p; }));
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool RequestLog::waitForCount(std::size_t n, const std::string& path,
                              std::chrono::milliseconds timeout) const {
  const std::string p = path.empty() ? std::string() : normalizePath(path);
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait and again on each wake-up, so requests already
  // recorded count. The result is false if there are still too few at the timeout. clear() during
  // the wait lowers the count again.
  return changed_.wait_for(lock, timeout, [&] {
    if (p.empty()) return requests_.size() >= n;
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                  [&](const auto& r) { return r.path == p; })) >= n;
  });
}

}  // namespace sandbox
