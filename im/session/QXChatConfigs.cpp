/*
 * Builds the configuration with its private part already allocated, and keeps the diagnostic
 * sender list in lower case behind a mutex so lookups can compare exactly.
 */
#include "im/session/QXChatConfigs.h"

#include <algorithm>
#include <utility>

#include "im/runtime/QXUtils.h"

namespace quillon {

QXChatPrivateConfigs::~QXChatPrivateConfigs() = default;

QXChatConfigs::QXChatConfigs(const std::string& resourcePath, const std::string& workPath,
                             const std::string& appKey, int32_t deviceId)
    : resourcePath(resourcePath),
      workPath(workPath),
      appKey(appKey),
      deviceId(deviceId),
      privateConfigs(std::make_unique<QXChatPrivateConfigs>()) {}

QXChatConfigs::~QXChatConfigs() = default;

void QXChatConfigs::setDiagnosticCommandSenders(std::vector<std::string> names) {
  // isDiagnosticCommandSender() lowers only the name it is asked about, so entries stored in
  // another case would never match.
  for (auto& name : names) name = toLowerString(name);
  std::lock_guard<std::mutex> lk(diagnosticMutex_);
  diagnosticCommandSenders_ = std::move(names);
}

std::vector<std::string> QXChatConfigs::diagnosticCommandSenders() const {
  std::lock_guard<std::mutex> lk(diagnosticMutex_);
  return diagnosticCommandSenders_;
}

bool QXChatConfigs::isDiagnosticCommandSender(const std::string& name) const {
  // An empty name is refused even if the list holds an empty entry.
  if (name.empty()) return false;
  const std::string lower = toLowerString(name);
  std::lock_guard<std::mutex> lk(diagnosticMutex_);
  return std::find(diagnosticCommandSenders_.begin(), diagnosticCommandSenders_.end(), lower) !=
         diagnosticCommandSenders_.end();
}

}  // namespace quillon
