/*
 * Helpers that keep no state of their own: they wrap analytics events, test replies, map grade,
 * term and colour codes to display values, and handle a failed request. The view kind from
 * failedRequestType fits the errorType of showStoredReplyOrError, which prefers a stored reply to
 * an error view.
 */
#include "listening/ListeningCommon.h"

#include <array>

#include "app/Common/TErrorView.h"
#include "app/GlobalUtils.h"
#include "app/TVorClick.h"
#include "kit/OVCheckNetWork.h"

namespace listening {

void event(const std::string& operation, ns::Value etc) {
  TVorClick::event(kEventModule, operation, ns::Value::dict({{"etc", std::move(etc)}}));
}

bool isSuccessReply(const ns::Value& reply) {
  const ns::Value& result = reply["result"];
  // The value is compared only after it passed the legality check.
  return GlobalUtils::isLegalString(result) && result.description() == "success";
}

std::string gradeName(int64_t grade) {
  static constexpr std::array<const char*, 6> kNames = {"一年级", "二年级", "三年级",
                                                        "四年级", "五年级", "六年级"};
  // The range test comes before the cast, since a negative grade would turn into a huge index.
  // Grade 3 reads entry 2, "三年级".
  return grade >= 1 && grade <= 6 ? kNames[static_cast<size_t>(grade - 1)] : "";
}

std::string termName(int64_t term) {
  static constexpr std::array<const char*, 3> kNames = {"(全册)", "(上册)", "(下册)"};
  // Terms count from 0, so the term itself is the index, unlike in gradeName.
  return term >= 0 && term <= 2 ? kNames[static_cast<size_t>(term)] : "";
}

std::optional<BookCover> coverForColor(const std::string& color) {
  if (color == "Orange") return BookCover{"book8.png", ui::Color::rgb255(227, 122, 25)};
  if (color == "Purple") return BookCover{"book10.png", ui::Color::rgb255(81, 93, 186)};
  if (color == "Green") return BookCover{"book3.png", ui::Color::rgb255(27, 115, 63)};
  if (color == "Blue") return BookCover{"book6.png", ui::Color::rgb255(16, 119, 185)};
  return std::nullopt;
}

int32_t failedRequestType() {
  return OVCheckNetWork::dataNetworkTypeFromStatusBar() != 0 ? 8 : 0;
}

void showStoredReplyOrError(const std::optional<std::string>& storeKey,
                            const std::shared_ptr<ui::View>& host, int32_t errorType,
                            const ui::Color& background,
                            const std::function<void(const ns::Value&)>& load,
                            std::function<void()> retry) {
  const ns::Value stored = storeKey ? GlobalUtils::getDictionaryFromKey(*storeKey) : ns::Value();
  if (stored.isDictionary()) {
    // load runs before this function returns, and retry is then dropped without being called.
    load(stored);
    return;
  }
  auto error = std::make_shared<TErrorView>(host->bounds(), errorType);
  error->setBackgroundColor(background);
  error->refreshBlock = std::move(retry);
  host->addSubview(error);
}

}  // namespace listening
