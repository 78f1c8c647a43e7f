// The Chinese texts of IM client errors: every code with a text, and codes
// without one (among them the group codes 601 and 602) giving none.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "chat/ChatHelper.h"
#include "im/client/QXError.h"

namespace {

// An empty optional means the code has no text.
struct Case {
  int32_t code;
  std::optional<std::string> text;
};

TEST(ChatErrorText, EveryCodeGivesItsTextAndOthersNone) {
  const Case cases[] = {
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
      // Codes without a text.
      {0, std::nullopt},
      {1, std::nullopt},
      {2, std::nullopt},
      {202, std::nullopt},
      {205, std::nullopt},
      {210, std::nullopt},
      {601, std::nullopt},
      {602, std::nullopt},
      {703, std::nullopt},
      {-1, std::nullopt},
  };
  // The helper is a shared instance, and one serves the whole table.
  const auto helper = ChatHelper::shareInstance();
  for (const auto& c : cases) {
    // All rows share one expectation, so the trace names the code that failed.
    SCOPED_TRACE(c.code);
    // The error carries its own message, which differs from the expected texts, so falling back to
    // it would fail. A code without a text must give nullopt; a string, even an empty one, does
    // not equal it.
    EXPECT_EQ(helper->formatErrorDescription(QXError(c.code, "core text")), c.text);
  }
}

// Two errors with equal codes and different messages must give equal results. Code 602 shows that
// a message does not stand in for a text that is lacking.
TEST(ChatErrorText, ReadsOnlyTheCode) {
  const auto helper = ChatHelper::shareInstance();
  EXPECT_EQ(helper->formatErrorDescription(QXError(303, "")),
            helper->formatErrorDescription(QXError(303, "something else")));
  EXPECT_EQ(helper->formatErrorDescription(QXError(602, "already a member")), std::nullopt);
}

}  // namespace
