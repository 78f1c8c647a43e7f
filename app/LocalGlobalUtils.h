#pragma once
// The current child, the coarse sign-in state and small app-wide services:
// a JSON cache in user defaults, opening a page dictionary in the in-app web
// screen, and a once-a-day analytics event. Class methods only; main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ui {
class NavigationController;
}
class TMyPopAskView;

class LocalGlobalUtils {
 public:
  static constexpr const char* kShareViewType = "SHARE_VIEW";
  static constexpr const char* kSendTextMessageTimeKey = "SendTextMessageTime";

  // The current child's dictionary: "kSelectedChild", else the first of the
  // user info's "students" (stored as current), else an empty dictionary.
  static ns::Value getCurrentChildren();
  // The current child's "student_id" (0 when there is none).
  static int64_t getCurrentChildrenId();
  // Stores the child with JSON nulls replaced by "".
  static void saveCurrentChildren(const ns::Value& child);
  // The first child of `children` whose "student_id" is `sid` becomes current;
  // nothing changes when none matches.
  static void selectChildrenInfo(const ns::Value& children, int64_t sid);
  // The child of the user info's "students" with that id; an empty dictionary.
  static ns::Value getChildrenFromSid(int64_t sid);
  // 0 signed in with children, 1 signed in without, 2 no user info.
  static uint64_t checkLoginStatus();
  // "%@" of the user info's "user_id": "" when missing, "(null)" with no info.
  static std::string getCurrentUserId();

  static void saveCacheJsonData(const ns::Value& object, const std::string& key);
  // nil when nothing is stored or it does not parse.
  static ns::Value getCacheJsonData(const std::string& key);

  // Opens the page ("url", "shareType", "shareContent", "shareUrl") on the
  // stack: platform links in the in-app web screen, other links through the
  // system. A url that is not a legal string opens nothing.
  static void webViewPage(const ns::Value& page,
                          const std::shared_ptr<ui::NavigationController>& nav);

  // "communi" / "class_chat_talk" at most once per day.
  static void isNeedVorClickForSendTextMessage();

  // --- the pupils' app (its scheme and download page: StartupSettings) ---
  static constexpr const char* kOpenStudentAppText = "即将打开Orvanta学生端APP完成作业";
  static constexpr const char* kInstallStudentAppText = "请先安装Orvanta学生端APP";
  static constexpr const char* kOpenStudentAppMain = "OPEN_STUDENT_APP_MAIN";
  static constexpr const char* kOpenStudentAppRecord = "OPEN_STUDENT_APP_RECORD";
  // scheme://student?from=OrvantaParent&type=home (MAIN) or
  // type=learningRecord (RECORD); nothing for other types.
  static std::optional<std::string> studentAppLink(const std::string& type);
  // The confirm dialog offering to open the pupils' app or, when it cannot
  // be opened, to install it; `confirm` runs on its confirm button.
  static std::shared_ptr<TMyPopAskView> showStudentAppAsk(bool installed,
                                                          std::function<void()> confirm);
  // Opens the pupils' app after the dialog ("hwstatus" / "gotostu_success"),
  // or offers its download page ("gotostu_fail", then on confirm
  // "hwstatus_down_stu" / "download_recommend_appstore").
  static void openStudentApp(const std::string& type);

  // --- new-item counts ---
  // POSTs to request["requestUrl"] by request["type"]: "HOMEWORK" answers as
  // many "1" texts as the reply's "count"; "REMINDER" answers the notices of
  // "messages" created after "lastMsgCreateTime" (all of them when that is
  // not stored). A failed request answers nil; a reply whose "result" is not
  // "success" answers nothing.
  static void requestAllNumMsg(const ns::Value& request,
                               std::function<void(const ns::Value& items)> callback);
  static constexpr const char* kLastHomeworkCreateTimeKey = "lastHomeworkCreateTime";
  static constexpr const char* kLastMsgCreateTimeKey = "lastMsgCreateTime";
};
