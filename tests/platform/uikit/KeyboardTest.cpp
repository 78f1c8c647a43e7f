/*
 * Checks the on-screen keyboard on a 320 by 480 screen: which notifications it posts, in what
 * order and with which frames, and how it follows the first responder. One fixture records the
 * five keyboard notifications in posting order, and the tests either drive the keyboard directly
 * or read values back from user info. A second fixture builds on it with a key window, two text
 * fields and a shared delegate, and merges editing callbacks with will-show and will-hide into one
 * log, so a single comparison proves their relative order. Tests on that log empty it between
 * steps, while the full record keeps growing.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/UiFixture.h"

namespace {

class KeyboardNotifications : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The expected frames depend on this height: a keyboard of 252 points rests at y = 480 - 252 =
    // 228, and one of 216 points at y = 264.
    ui::Screen::main().setSize(320, 480);
    for (auto* name : {ui::kKeyboardWillChangeFrameNotification, ui::kKeyboardWillShowNotification,
                       ui::kKeyboardDidShowNotification, ui::kKeyboardWillHideNotification,
                       ui::kKeyboardDidHideNotification})
      ns::NotificationCenter::defaultCenter().addObserver(
          name, [this](const ns::Notification& n) { seen.push_back(n); }, this);
  }
  // The observers capture this fixture, so they are removed before it goes away. Removal is by
  // owner, which also covers the ones the derived fixture adds under the same pointer.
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
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*post)();
    std::vector<std::string> names;
    ui::Rect begin, end;
  };
  // Showing moves the frame from y = 480, just below the screen, up to y = 228, and hiding swaps
  // the two. The postWill calls expect the same frames but no closing did notification.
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
    // Must be an assertion that stops the test, since the lines below index the first two entries.
    ASSERT_EQ(names(), c.names);
    EXPECT_EQ(seen[0].userInfo, seen[1].userInfo);
    const auto& info = seen[0].userInfo;
    EXPECT_EQ(ui::Keyboard::frameBegin(info), c.begin);
    EXPECT_EQ(ui::Keyboard::frameEnd(info), c.end);
    EXPECT_DOUBLE_EQ(ui::Keyboard::animationDuration(info), 0.3);
    EXPECT_EQ(ui::Keyboard::animationCurve(info), ui::Keyboard::kDefaultCurve);
  }
}

// Logs a field's editing callbacks into the same list as the notifications.
class EditingLog : public ui::TextFieldDelegate {
 public:
  explicit EditingLog(std::vector<std::string>& log) : log_(log) {}
  void textFieldDidBeginEditing(ui::TextField& f) override { log_.push_back("begin " + f.text()); }
  void textFieldDidEndEditing(ui::TextField& f) override { log_.push_back("end " + f.text()); }
  // The answer comes from a flag that a test can flip to make the field refuse to end editing.
  bool textFieldShouldEndEditing(ui::TextField&) override { return mayEnd; }
  bool mayEnd = true;

 private:
  // Refers to the fixture's own vector, so callbacks and notifications interleave in the order
  // they happen.
  std::vector<std::string>& log_;
};

class KeyboardOfTheFirstResponder : public KeyboardNotifications {
 protected:
  void SetUp() override {
    KeyboardNotifications::SetUp();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    // Only these two kinds go into the log; the base fixture's observers still record all five in
    // seen.
    for (auto* name : {ui::kKeyboardWillShowNotification, ui::kKeyboardWillHideNotification})
      ns::NotificationCenter::defaultCenter().addObserver(
          name, [this](const ns::Notification& n) { log.push_back(n.name); }, this);
    delegate = std::make_shared<EditingLog>(log);
    for (const char* name : {"a", "b"}) {
      auto f = std::make_shared<ui::TextField>(ui::Rect(10, 10, 200, 30));
      f->setText(name);
      f->setDelegate(delegate);
      window->addSubview(f);
      fields.push_back(f);
    }
  }
  // Fields and window are released first, while the observers and the log they write to still
  // exist.
  void TearDown() override {
    fields.clear();
    window.reset();
    KeyboardNotifications::TearDown();
  }
  // Returns the entries since the last call and leaves the same vector empty, so the delegate's
  // reference to it stays valid.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  std::shared_ptr<ui::Window> window;
  std::vector<std::string> log;
  std::shared_ptr<EditingLog> delegate;
  std::vector<std::shared_ptr<ui::TextField>> fields;
};

// A field that starts editing in a window raises the phone's keyboard after
// its begin callback; moving to another field keeps it up; resigning lowers it
// after the end callback.
TEST_F(KeyboardOfTheFirstResponder, RisesForEditingAndStaysUpFromFieldToField) {
  const std::string show = ui::kKeyboardWillShowNotification;
  const std::string hide = ui::kKeyboardWillHideNotification;
  ASSERT_TRUE(fields[0]->becomeFirstResponder());
  EXPECT_EQ(take(), (std::vector<std::string>{"begin a", show}));
  // The height here is 216 points, so the top edge is 480 - 216 = 264.
  EXPECT_EQ(ui::Keyboard::frame(), ui::Rect(0, 264, 320, 216));
  EXPECT_EQ(ui::Keyboard::frameEnd(seen.back().userInfo), ui::Rect(0, 264, 320, 216));
  EXPECT_DOUBLE_EQ(ui::Keyboard::animationDuration(seen.back().userInfo), 0.25);

  ASSERT_TRUE(fields[1]->becomeFirstResponder());
  // Neither a hide nor a show stands between the two callbacks, which is what proves the keyboard
  // stayed up.
  EXPECT_EQ(take(), (std::vector<std::string>{"end a", "begin b"}));
  EXPECT_TRUE(ui::Keyboard::isVisible());

  // A responder that takes no typing (a read-only text view, a button's
  // cell) takes the keyboard down.
  auto readOnly = std::make_shared<ui::TextView>(ui::Rect(0, 100, 200, 100));
  readOnly->editable = false;
  window->addSubview(readOnly);
  ASSERT_TRUE(readOnly->becomeFirstResponder());
  EXPECT_EQ(take(), (std::vector<std::string>{"end b", hide}));
  EXPECT_EQ(ui::Keyboard::frame(), std::nullopt);

  // Starts from the read-only view as first responder, so the keyboard has to rise again before
  // endEditing lowers it.
  ASSERT_TRUE(fields[0]->becomeFirstResponder());
  EXPECT_TRUE(window->endEditing(true));
  EXPECT_EQ(take(), (std::vector<std::string>{"begin a", show, "end a", hide}));
}

// A first responder that leaves the window ends editing with its callbacks
// (even one that would refuse), and the keyboard goes down.
TEST_F(KeyboardOfTheFirstResponder, LeavingTheWindowEndsEditing) {
  for (bool mayEnd : {true, false}) {
    SCOPED_TRACE(mayEnd);
    delegate->mayEnd = mayEnd;
    auto holder = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 100));
    window->addSubview(holder);
    // The field moves from the window into the holder, so removing the holder takes it out as a
    // descendant, not directly.
    holder->addSubview(fields[0]);
    ASSERT_TRUE(fields[0]->becomeFirstResponder());
    // Discards the begin and show entries so that the next check sees only what the removal
    // causes.
    take();
    holder->removeFromSuperview();
    EXPECT_FALSE(fields[0]->isFirstResponder());
    // A refusing delegate gets no end callback, yet the field still loses first responder status
    // and the keyboard still hides.
    EXPECT_EQ(take(), mayEnd ? (std::vector<std::string>{"end a", ui::kKeyboardWillHideNotification})
                             : (std::vector<std::string>{ui::kKeyboardWillHideNotification}));
    EXPECT_FALSE(ui::Keyboard::isVisible());
    // Puts the field back in the window for the next round, which makes a new holder.
    window->addSubview(fields[0]);
  }
}

// Outside a window a view cannot become first responder; it does when it
// joins one, unless another responder took the place meanwhile.
TEST_F(KeyboardOfTheFirstResponder, ARequestOutsideAWindowWaitsForTheWindow) {
  auto box = std::make_shared<ui::View>(ui::Rect(0, 300, 320, 170));
  auto input = std::make_shared<ui::TextView>(ui::Rect(10, 44, 300, 100));
  box->addSubview(input);
  // The call reports failure, but the request is remembered and granted when the box joins the
  // window below.
  EXPECT_FALSE(input->becomeFirstResponder());
  EXPECT_TRUE(take().empty());
  window->addSubview(box);
  EXPECT_TRUE(input->isFirstResponder());
  // The text view has no logging delegate, so the notification stands alone.
  EXPECT_EQ(take(), std::vector<std::string>{ui::kKeyboardWillShowNotification});
  box->removeFromSuperview();
  take();

  EXPECT_FALSE(input->becomeFirstResponder());
  // Taking the place after the pending request is what keeps the input from claiming it when its
  // box joins the window.
  ASSERT_TRUE(fields[1]->becomeFirstResponder());
  window->addSubview(box);
  EXPECT_FALSE(input->isFirstResponder());
  EXPECT_TRUE(fields[1]->isFirstResponder());
}

TEST_F(KeyboardNotifications, CurveReaderTakesNumbersOnly) {
  // The fourth argument is the curve, read back unchanged. An empty value gives 0, and so does the
  // string "7", because text is not parsed as a number.
  EXPECT_EQ(ui::Keyboard::animationCurve(ui::Keyboard::userInfo(true, 216, 0.25, 3)), 3);
  EXPECT_EQ(ui::Keyboard::animationCurve(ns::Value()), 0);
  EXPECT_EQ(ui::Keyboard::animationCurve(
                ns::Value::dict({{ui::kKeyboardAnimationCurveUserInfoKey, "7"}})),
            0);
}

}  // namespace
