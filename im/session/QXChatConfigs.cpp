#include "im/session/QXChatConfigs.h"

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

}  // namespace quillon
