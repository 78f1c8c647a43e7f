#include "chat/ChatHelper.h"

#include "app/GlobalUtils.h"
#include "im/client/QXClient.h"
#include "im/client/QXError.h"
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

namespace {

// The Chinese text shown for each IM client error code that has one.
struct ErrorText {
  int32_t code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {100, "无效的appKey"},
    {101, "用户名无效"},
    {102, "密码无效"},
    {103, "URL无效"},
    {200, "用户已登录"},
    {201, "用户未登录"},
    {206, "当前用户在另一台设备上登录"},
    {207, "当前用户从服务器端被删掉"},
    {300, "服务器未连接"},
    {301, "连接服务器超时"},
    {302, "服务器忙碌"},
    {303, "未知服务器错误"},
    {400, "文件没有找到"},
    {401, "文件无效"},
    {402, "上传文件失败"},
    {403, "下载文件失败"},
    {500, "消息无效"},
    {501, "消息内容包含敏感信息"},
    {502, "单位时间发送消息超过上限"},
    {600, "群ID无效"},
    {603, "没有权限进行该操作"},
    {604, "群成员个数已达到上限"},
    {605, "群不能存在"},
};

}  // namespace

std::optional<std::string> ChatHelper::formatErrorDescription(const QXError& error) const {
  for (const auto& entry : kErrorTexts) {
    if (entry.code == error.code) return std::string(entry.text);
  }
  return std::nullopt;
}
