#pragma once
// Entries from the frame's shared screens and pop-ups into parts of the app
// that other features provide: analytics events, the sign-in state and the
// current child, the screens the base screen opens, web pages, and the
// store of pop-up messages. Each feature installs its entry when the app
// starts; until then the fallback noted at each entry applies. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace ui {
class ViewController;
class NavigationController;
}  // namespace ui

class FrameLinks {
 public:
  // An analytics event: module word, operation word, extra dictionary (nil
  // for none). Fallback: the usage-analytics client gets (module, operation).
  using Event =
      std::function<void(const std::string& module, const std::string& op, const ns::Value& extra)>;
  // 0 signed in with children, 1 signed in without, 2 signed out. Fallback:
  // read from the stored user info ("students").
  using LoginStatus = std::function<uint64_t()>;
  // The current child's dictionary (nil when there is none). Fallback:
  // "kSelectedChild", else the first of the user info's "students".
  using CurrentChild = std::function<ns::Value()>;
  // Builds a screen from a text argument (subtitle, page parameters). Fallback:
  // none, so nothing is opened.
  using MakeScreen = std::function<std::shared_ptr<ui::ViewController>(const std::string& text)>;
  // Opens a page dictionary ("url", ...) on a navigation stack. Fallback: nothing.
  using OpenWebPage = std::function<void(const ns::Value& page,
                                         const std::shared_ptr<ui::NavigationController>& nav)>;
  // The pop-up message store: fetch the current message (the callback gets a
  // dictionary or nil), record a message as shown, drop old records.
  // Fallbacks: no message, nothing recorded.
  using FetchPopMessage = std::function<void(std::function<void(const ns::Value&)> done)>;
  using SavePopMessage = std::function<void(const ns::Value& message)>;
  using ClearPopMessages = std::function<void()>;
  // One console line. Fallback: standard error.
  using Console = std::function<void(const std::string& line)>;

  static void setEvent(Event f);
  static void setLoginStatus(LoginStatus f);
  static void setCurrentChild(CurrentChild f);
  // The joined-class tip (the text is unused).
  static void setMakeHasClazzScreen(MakeScreen f);
  // The in-app login screen with its subtitle, marked as opened from inside the app.
  static void setMakeInnerLoginScreen(MakeScreen f);
  // The customer-service page with its parameter text.
  static void setMakeCustomerServiceScreen(MakeScreen f);
  static void setOpenWebPage(OpenWebPage f);
  static void setPopMessageStore(FetchPopMessage fetch,
                                 SavePopMessage save,
                                 ClearPopMessages clear);
  static void setConsole(Console f);

  static void event(const std::string& module, const std::string& op, const ns::Value& extra = {});
  static uint64_t loginStatus();
  static ns::Value currentChild();
  static std::shared_ptr<ui::ViewController> makeHasClazzScreen();
  static std::shared_ptr<ui::ViewController> makeInnerLoginScreen(const std::string& subTitle);
  static std::shared_ptr<ui::ViewController> makeCustomerServiceScreen(const std::string& para);
  static void openWebPage(const ns::Value& page,
                          const std::shared_ptr<ui::NavigationController>& nav);
  static void fetchPopMessage(std::function<void(const ns::Value&)> done);
  static void savePopMessage(const ns::Value& message);
  static void clearPopMessages();
  static void console(const std::string& line);

  // Removes every installed entry.
  static void reset();
};
