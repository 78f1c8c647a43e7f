#pragma once
// What the textbook-listening screens share: their analytics module word,
// the school grade names, the volume names and the textbook cover colours.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/Color.h"

namespace ui {
class View;
}

namespace listening {

// Module word of every analytics event of textbook listening.
inline constexpr const char* kEventModule = "m_8TJZIRHI";

// Records an analytics event of textbook listening with its extras under "etc".
void event(const std::string& operation, ns::Value etc);

// Whether a reply's "result" is "success".
bool isSuccessReply(const ns::Value& reply);

// 1 "一年级" ... 6 "六年级"; "" for any other grade.
std::string gradeName(int64_t grade);

// 0 "(全册)", 1 "(上册)", 2 "(下册)"; "" for any other term.
std::string termName(int64_t term);

// A cover's background image and title colour.
struct BookCover {
  std::string image;
  ui::Color titleColor;
};
// The cover of one of the colour words "Orange", "Purple", "Green" and
// "Blue" (exact, case-sensitive); nullopt for any other word, each caller
// choosing its own fallback.
std::optional<BookCover> coverForColor(const std::string& color);

// The error view kind of a request that failed on the way: 8 with a data
// network, 0 without.
int32_t failedRequestType();

// What a listening screen shows when its request fails: the reply kept
// under `storeKey` (none without a key) handed to `load`, or else an error
// view of `errorType` over `host` whose retry runs `retry`.
void showStoredReplyOrError(const std::optional<std::string>& storeKey,
                            const std::shared_ptr<ui::View>& host, int32_t errorType,
                            const ui::Color& background,
                            const std::function<void(const ns::Value&)>& load,
                            std::function<void()> retry);

}  // namespace listening
