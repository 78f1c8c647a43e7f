#pragma once
// This process's own log lines for the debug panel's system-log screen.
// Keeps the newest kCapacity lines. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

#include "kit/Debug/OVSystemLogMessage.h"

class OVSystemLog {
 public:
  static constexpr size_t kCapacity = 2000;
  static OVSystemLog& shared();

  void append(const std::string& sender, const std::string& text);
  std::vector<OVSystemLogMessage> messages() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<OVSystemLogMessage> lines_;
  int64_t nextId_ = 1;
};
