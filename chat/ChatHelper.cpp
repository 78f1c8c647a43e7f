#include "chat/ChatHelper.h"

#include "app/GlobalUtils.h"
#include "im/client/QXClient.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/foundation/JSON.h"

std::shared_ptr<ChatHelper> ChatHelper::shareInstance() {
  static const auto instance = std::make_shared<ChatHelper>();
  return instance;
}

void ChatHelper::joinPublicGroup(const std::string& json,
                                 const std::shared_ptr<ui::ViewController>& /*viewController*/) {
  auto parsed = ns::JSON::parse(json);
  const ns::Value request = parsed.ok() ? parsed.value() : ns::Value();
  if (QXClient::sharedClient().currentUsername().empty()) {
    GlobalUtils::showMessage(kNoChatUserText);
    return;
  }
  if (!GlobalUtils::isLegalString(ov::dict::objectForNULLKey(request, "groupId"))) {
    GlobalUtils::showMessage(kNoGroupIdText);
    return;
  }
}

std::optional<std::string> ChatHelper::formatErrorDescription(const QXError& error) const {
  switch (error.code) {
    case QXError::kInvalidUsername:
      return "用户名无效";
    case QXError::kInvalidPassword:
      return "密码无效";
    case 200:
      return "用户已登录";
    default:
      return std::nullopt;
  }
}
