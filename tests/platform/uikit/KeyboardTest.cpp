#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "tests/platform/uikit/UiFixture.h"

namespace {

class KeyboardNotifications : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::Screen::main().setSize(320, 480);
    for (auto* name : {ui::kKeyboardWillChangeFrameNotification, ui::kKeyboardWillShowNotification,
                       ui::kKeyboardDidShowNotification, ui::kKeyboardWillHideNotification,
                       ui::kKeyboardDidHideNotification})
      ns::NotificationCenter::defaultCenter().addObserver(
          name, [this](const ns::Notification& n) { seen.push_back(n); }, this);
  }
  void TearDown() override {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    UiTest::TearDown();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& n : seen)
      out.push_back(n.name);
    return out;
  }
  std::vector<ns::Notification> seen;
};

// Every will-show and will-hide comes with a will-change-frame first, carrying
// the same user info, so observers of either kind see the same frames.
TEST_F(KeyboardNotifications, FrameChangeComesWithEveryWillShowAndWillHide) {
  struct Case {
    const char* what;
    void (*post)();
    std::vector<std::string> names;
    ui::Rect begin, end;
  };
  const Case cases[] = {
      {"show",
       [] { ui::Keyboard::show(252, 0.3); },
       {ui::kKeyboardWillChangeFrameNotification, ui::kKeyboardWillShowNotification,
        ui::kKeyboardDidShowNotification},
       {0, 480, 320, 252},
       {0, 228, 320, 252}},
      {"hide",
       [] { ui::Keyboard::hide(252, 0.3); },
       {ui::kKeyboardWillChangeFrameNotification, ui::kKeyboardWillHideNotification,
        ui::kKeyboardDidHideNotification},
       {0, 228, 320, 252},
       {0, 480, 320, 252}},
      {"will show",
       [] { ui::Keyboard::postWillShow(252, 0.3); },
       {ui::kKeyboardWillChangeFrameNotification, ui::kKeyboardWillShowNotification},
       {0, 480, 320, 252},
       {0, 228, 320, 252}},
      {"will hide",
       [] { ui::Keyboard::postWillHide(252, 0.3); },
       {ui::kKeyboardWillChangeFrameNotification, ui::kKeyboardWillHideNotification},
       {0, 228, 320, 252},
       {0, 480, 320, 252}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    c.post();
    ASSERT_EQ(names(), c.names);
    EXPECT_EQ(seen[0].userInfo, seen[1].userInfo);
    const auto& info = seen[0].userInfo;
    EXPECT_EQ(ui::Keyboard::frameBegin(info), c.begin);
    EXPECT_EQ(ui::Keyboard::frameEnd(info), c.end);
    EXPECT_DOUBLE_EQ(ui::Keyboard::animationDuration(info), 0.3);
    EXPECT_EQ(ui::Keyboard::animationCurve(info), ui::Keyboard::kDefaultCurve);
  }
}

TEST_F(KeyboardNotifications, CurveReaderTakesNumbersOnly) {
  EXPECT_EQ(ui::Keyboard::animationCurve(ui::Keyboard::userInfo(true, 216, 0.25, 3)), 3);
  EXPECT_EQ(ui::Keyboard::animationCurve(ns::Value()), 0);
  EXPECT_EQ(ui::Keyboard::animationCurve(
                ns::Value::dict({{ui::kKeyboardAnimationCurveUserInfoKey, "7"}})),
            0);
}

}  // namespace
