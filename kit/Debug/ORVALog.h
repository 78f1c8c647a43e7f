#pragma once
// The debug panel's shared object: the floating "log" button (tag 88888 on
// the key window), the panel it opens, and the web-page log. Making the
// shared object switches the network recorder on. Only reached through
// OVDebugTools in a build with the debug tools. Main thread.

#include <memory>
#include <string>
#include <vector>

#include "kit/Debug/OVSystemLogMessage.h"
#include "kit/OVMoveButton.h"

class ORVALog : public OVMoveButtonDelegate, public std::enable_shared_from_this<ORVALog> {
 public:
  static constexpr int64_t kButtonTag = 88888;

  static std::shared_ptr<ORVALog> shareorvalog();

  // The web-page log, oldest first (a copy).
  std::vector<OVSystemLogMessage> h5Logs() const { return h5Logs_; }
  // Not read by anything; kept for the record.
  bool logEnable = false;

  // YES: a fresh floating button on the key window (any earlier one removed).
  // NO: nothing (a button already shown stays).
  void setEnable(bool enable);
  // The button's tap: presents the panel and hides the button.
  void moveAction(OVMoveButton& sender) override;
  // Appends one web-page log line.
  void addH5Logs(const std::string& text);

  // Tests: forget the web-page log.
  void resetForTesting() { h5Logs_.clear(); }

 private:
  std::vector<OVSystemLogMessage> h5Logs_;
};
