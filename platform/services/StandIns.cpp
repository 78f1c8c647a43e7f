#include "platform/services/StandIns.h"

#include "platform/services/Analytics.h"
#include "platform/services/CallLog.h"
#include "platform/services/ImageCache.h"
#include "platform/services/KeyboardManager.h"
#include "platform/services/PushClient.h"
#include "platform/services/Reachability.h"
#include "platform/services/ShareKit.h"
#include "platform/services/WeChatApi.h"

namespace svc {

void resetStandInsForTesting() {
  PushClient::shared().reset();
  Analytics::shared().reset();
  ShareKit::shared().reset();
  WeChatApi::shared().reset();
  KeyboardManager::shared().reset();
  Reachability::shared().reset();
  ImageCache::shared().resetForTesting();
}

void setEcho(bool on) {
  CallLog::setEcho(on);
}

}  // namespace svc
