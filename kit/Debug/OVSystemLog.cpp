/*
 * Holds the process's recent log lines under one mutex and hands out copies, so a reader's list
 * does not change under it.
 */
#include "kit/Debug/OVSystemLog.h"

#include "platform/dispatch/Clock.h"

OVSystemLog& OVSystemLog::shared() {
  static OVSystemLog* log = new OVSystemLog();
  return *log;
}

void OVSystemLog::append(const std::string& sender, const std::string& text) {
  OVSystemLogMessage m;
  m.date = dispatch::Clock::wallSeconds();
  m.sender = sender;
  m.messageText = text;
  std::lock_guard lk(mu_);
  // Numbered under the lock, so id order matches list order; clear does not restart the count.
  m.messageID = nextId_++;
  lines_.push_back(std::move(m));
  if (lines_.size() > kCapacity)
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(lines_.size() - kCapacity));
}

std::vector<OVSystemLogMessage> OVSystemLog::messages() const {
  std::lock_guard lk(mu_);
  return lines_;
}

void OVSystemLog::clear() {
  std::lock_guard lk(mu_);
  lines_.clear();
}
