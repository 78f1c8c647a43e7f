/*
 * Drives the chat toolbar through taps, touches, typing and keyboard notifications, and checks
 * what it shows and what it tells its delegate. The fixture puts a toolbar of chat type 1 at the
 * bottom of a 320 by 568 screen and attaches a recording delegate, whose vectors the tests compare
 * with exact expected sequences. Button presses go through helpers that bring the simulated
 * keyboard into line with the input's first-responder state, and one helper reads the current mode
 * while checking that buttons, panels and frames agree. The cases cover layout, input growth, mode
 * switches, keyboard following, replaced panels, sending and deleting text, emotions and
 * hold-to-talk.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Common/OVTextView.h"
#include "app/TVorClick.h"
#include "chat/QuilChatToolbar.h"
#include "chat/kit/QuilChatBarMoreView.h"
#include "chat/kit/QuilEmotion.h"
#include "chat/kit/QuilFaceView.h"
#include "chat/kit/QuilRecordView.h"
#include "chat/kit/QuilUIResource.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/services/Analytics.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"
#include "tests/app/AppViewsFixture.h"

namespace {

// The chat screen's side: records what the toolbar hands over.
class ToolbarDelegate : public QXChatToolbarDelegate, public QuilChatBarMoreViewDelegate {
 public:
  void chatToolbarDidChangeFrameToHeight(double h) override { heights.push_back(h); }
  void inputTextViewWillBeginEditing(ui::TextView&) override { calls.push_back("willBegin"); }
  void inputTextViewDidBeginEditing(ui::TextView&) override { calls.push_back("didBegin"); }
  bool didSendText(const std::string& text) override {
    sent.push_back(text);
    // The answer decides whether the toolbar clears the input. A test sets the flag to false to
    // see the text stay and no event be recorded.
    return takesText;
  }
  bool didSendTextWithExt(const std::string& text, const ns::Value& ext) override {
    sent.push_back(text);
    exts.push_back(ext);
    return true;
  }
  void didStartRecordingVoiceAction(const std::shared_ptr<ui::View>& view,
                                    const std::shared_ptr<ui::Button>& button) override {
    record("start", view);
    startButton = button;
  }
  void didCancelRecordingVoiceAction(const std::shared_ptr<ui::View>& v) override {
    record("cancel", v);
  }
  void didFinishRecoingVoiceAction(const std::shared_ptr<ui::View>& v) override {
    record("finish", v);
    // Reads the button while the toolbar is still inside the finish call, because the test can't
    // see that state afterwards: by the time the touch returns, the button is enabled again.
    if (auto t = toolbar.lock())
      finishSawEnabledButton = t->recordButton->isEnabled();
  }
  void didDragOutsideAction(const std::shared_ptr<ui::View>& v) override { record("out", v); }
  void didDragInsideAction(const std::shared_ptr<ui::View>& v) override { record("in", v); }

  void moreViewPhotoAction(QuilChatBarMoreView&) override { calls.push_back("photo"); }
  void moreViewTakePicAction(QuilChatBarMoreView&) override { calls.push_back("takePic"); }
  void moreViewLocationAction(QuilChatBarMoreView&) override { calls.push_back("location"); }
  void moreView(QuilChatBarMoreView&, int64_t index) override {
    calls.push_back("item " + std::to_string(index));
  }

  // Used only by the five voice calls, so the overlays vector holds one view per record touch,
  // while the calls vector also takes editing and more-panel calls.
  void record(const std::string& what, const std::shared_ptr<ui::View>& v) {
    calls.push_back(what);
    overlays.push_back(v);
  }

  bool takesText = true;
  // Weak, so the delegate does not keep the toolbar alive when a test resets its own pointer to
  // destroy it.
  std::weak_ptr<QuilChatToolbar> toolbar;
  std::vector<double> heights;
  std::vector<std::string> calls;
  std::vector<std::string> sent;
  std::vector<ns::Value> exts;
  std::vector<std::shared_ptr<ui::View>> overlays;
  std::shared_ptr<ui::Button> startButton;
  // Starts true so that a later false can only come from a finish call that found the button
  // disabled, not from a call that never came.
  bool finishSawEnabledButton = true;
};

// A delegate that answers only the required call.
class BareDelegate : public QXChatToolbarDelegate {
 public:
  void chatToolbarDidChangeFrameToHeight(double) override {}
};

// Owns both the toolbar and its delegate. The toolbar takes the delegate as a weak pointer, so the
// member here is what keeps it alive during a test.
class ChatToolbar : public AppViewsTest {
 protected:
  static constexpr double kW = 320;
  static constexpr double kScreenH = 568;
  // With the 46-point bar this gives the height of 262 expected while typing.
  static constexpr double kKeyboard = 216;

  void SetUp() override {
    AppViewsTest::SetUp();
    TVorClick::resetForTesting();
    // The size is set before the toolbar is built, since its start frame and the bottom-edge
    // checks are both measured against this screen height.
    ui::Screen::main().setSize(kW, kScreenH);
    toolbar =
        QuilChatToolbar::initWithFrame(ui::Rect(0, kScreenH - QuilChatToolbar::defaultHeight(), kW,
                                                QuilChatToolbar::defaultHeight()),
                                       1);
    window->addSubview(toolbar);
    delegate = std::make_shared<ToolbarDelegate>();
    delegate->toolbar = toolbar;
    toolbar->setDelegate(delegate);
  }

  void TearDown() override {
    // The keyboard goes down while the toolbar still exists, and a raised keyboard does not carry
    // over into the next setup.
    if (ui::Keyboard::isVisible())
      ui::Keyboard::hide();
    // Needs a non-null toolbar, so a test that drops its toolbar has to put another one in place
    // before it ends.
    toolbar->removeFromSuperview();
    toolbar.reset();
    AppViewsTest::TearDown();
  }

  std::shared_ptr<OVTextView> input() const { return toolbar->inputTextView; }
  // Gives null once a test has replaced the face panel with a plain view, because the cast then
  // fails.
  std::shared_ptr<QuilFaceView> facePanel() const {
    return std::dynamic_pointer_cast<QuilFaceView>(toolbar->faceView());
  }
  std::shared_ptr<QuilChatBarMoreView> morePanel() const {
    return std::dynamic_pointer_cast<QuilChatBarMoreView>(toolbar->moreView());
  }

  // The system keyboard follows the first responder: up while the input
  // edits, down otherwise (the platform raises and lowers it itself).
  void syncKeyboard() {
    // Acts only where the keyboard and the input disagree, so a press that already raised or
    // lowered the keyboard causes no second show or hide.
    const bool editing = input()->isFirstResponder();
    if (editing && !ui::Keyboard::isVisible())
      ui::Keyboard::show(kKeyboard);
    else if (!editing && ui::Keyboard::isVisible())
      ui::Keyboard::hide(kKeyboard);
  }
  void press(const std::shared_ptr<ui::Button>& b) {
    // A fatal assertion returns from this helper only; the calling test carries on after a failed
    // tap.
    ASSERT_TRUE(ui::testing::tap(b));
    syncKeyboard();
  }

  // The mode the buttons show, after checking that the rest of the toolbar
  // agrees with it.
  std::string mode() {
    const bool voice = toolbar->styleButton->isSelected();
    const bool face = toolbar->faceButton->isSelected();
    const bool more = toolbar->moreButton->isSelected();
    // At most one of the three buttons is selected. None selected means plain typing, which is why
    // the two typing modes are told apart further down by first responder alone.
    EXPECT_LE(int(voice) + int(face) + int(more), 1);
    EXPECT_EQ(toolbar->recordButton->isHidden(), !voice);
    EXPECT_EQ(input()->isHidden(), voice);
    // Voice and typing have no panel, so the expected active view is null for them.
    auto panel = face ? toolbar->faceView() : more ? toolbar->moreView() : nullptr;
    EXPECT_EQ(toolbar->activityButtomView(), panel);
    // Checks both panels, not only the active one: the shown panel must be a child of the toolbar
    // and the other must have been taken out.
    for (const auto& p : {toolbar->faceView(), toolbar->moreView()}) {
      EXPECT_EQ(p->superviewPtr() == toolbar.get(), p == panel);
    }
    if (panel) {
      EXPECT_EQ(panel->frame().y(), toolbar->toolbarView->frame().maxY());
    }
    // Whatever the mode, the toolbar grows upwards: its bottom edge stays at 568 while its top
    // moves.
    EXPECT_DOUBLE_EQ(toolbar->frame().maxY(), kScreenH);
    if (voice)
      return "voice";
    if (face)
      return "face";
    if (more)
      return "more";
    return input()->isFirstResponder() ? "typing, keyboard up" : "typing";
  }

  // Expects a freshly set up toolbar. The buttons toggle, so entering "face" when the face panel
  // is already open would close it. "typing" has no branch because a new toolbar is already in
  // that mode, which the closing check confirms.
  void enter(const std::string& m) {
    if (m == "typing, keyboard up") {
      input()->becomeFirstResponder();
      syncKeyboard();
    } else if (m == "voice") {
      press(toolbar->styleButton);
    } else if (m == "face") {
      press(toolbar->faceButton);
    } else if (m == "more") {
      press(toolbar->moreButton);
    }
    ASSERT_EQ(mode(), m);
  }

  // The caret counts UTF-16 units, so an emoji outside the basic plane takes two positions. The
  // text goes in first so that the caret falls within it.
  void setInput(const std::string& text, int64_t caret) {
    input()->setText(text);
    input()->selectedRange = {caret, 0};
  }

  static std::vector<std::string> analyticsLabels() {
    std::vector<std::string> out;
    for (const auto& e : svc::Analytics::shared().events())
      out.push_back(e.eventId + "/" + e.label.value_or(""));
    return out;
  }

  std::shared_ptr<QuilChatToolbar> toolbar;
  std::shared_ptr<ToolbarDelegate> delegate;
};

// --- layout ---

TEST_F(ChatToolbar, DefaultLayoutAndTheLeastHeight) {
  struct Case {
    double width, height, expectedHeight;
  };
  // A frame lower than the bar's least height is raised to it, 20 to 46, while a taller one is
  // kept, 60 staying 60.
  for (const Case c : {Case{320, 20, 46}, Case{375, 46, 46}, Case{414, 60, 60}}) {
    SCOPED_TRACE(c.width);
    auto bar = QuilChatToolbar::initWithFrame(ui::Rect(0, 500, c.width, c.height));
    EXPECT_EQ(bar->frame(), ui::Rect(0, 500, c.width, c.expectedHeight));
    EXPECT_EQ(bar->chatBarType(), 1);
    // The offsets below are for a bar of exactly 46 points, so the 60-point case stops here.
    if (c.height > 46)
      continue;
    const double W = c.width;
    EXPECT_EQ(bar->styleButton->frame(), ui::Rect(8, 5, 36, 36));
    EXPECT_EQ(bar->faceButton->frame(), ui::Rect(W - 88, 5, 36, 36));
    EXPECT_EQ(bar->moreButton->frame(), ui::Rect(W - 44, 5, 36, 36));
    // The left button ends at 8 + 36 = 44 and a gap of 8 puts the input at 52. On the right it
    // stops 8 points before the face button: at width 320, 52 + 172 = 224 and the face button
    // starts at 232.
    EXPECT_EQ(bar->inputTextView->frame(), ui::Rect(52, 5, W - 148, 36));
    // The two share one frame because they take turns in the same place, one hidden while the
    // other shows.
    EXPECT_EQ(bar->recordButton->frame(), bar->inputTextView->frame());
    // Right-hand items from the right edge inwards.
    ASSERT_EQ(bar->inputViewRightItems().size(), 2u);
    EXPECT_EQ(bar->inputViewRightItems()[0].button, bar->moreButton);
    EXPECT_EQ(bar->inputViewRightItems()[1].button, bar->faceButton);
    EXPECT_EQ(bar->inputViewRightItems()[1].view, bar->faceView());
  }
  EXPECT_EQ(QuilChatToolbar::defaultHeight(), 46);
  // Other paddings raise the frame to their own least height.
  auto custom = QuilChatToolbar::initWithFrame(ui::Rect(0, 0, 320, 10), 10, 7, 30, 100, 0);
  // Least input height 30 plus a vertical padding of 7 above and below gives 44, so the requested
  // 10 is raised.
  EXPECT_EQ(custom->frame().height(), 44);
  EXPECT_EQ(custom->styleButton->frame(), ui::Rect(10, 7, 30, 30));
  EXPECT_EQ(custom->chatBarType(), 0);
}

TEST_F(ChatToolbar, ItemsReplacedKeepTheirOwnSizesAndSkipEmptyOnes) {
  auto wide = std::make_shared<ui::Button>(ui::Rect(0, 0, 60, 30));
  auto plain = std::make_shared<ui::Button>();
  // The entry without a button is dropped and takes no space, leaving two items. The old style
  // button must leave the view tree as well.
  toolbar->setInputViewLeftItems({{wide, nullptr}, {nullptr, nullptr}, {plain, nullptr}});
  EXPECT_EQ(toolbar->styleButton->superviewPtr(), nullptr);
  ASSERT_EQ(toolbar->inputViewLeftItems().size(), 2u);
  // An item with a size of its own keeps it and is centred in the 46-point bar: (46 - 30) / 2 = 8.
  EXPECT_EQ(wide->frame(), ui::Rect(8, 8, 60, 30));
  // A button without a size gets the 36-point square. It starts after the wide one and a gap: 8 +
  // 60 + 8 = 76.
  EXPECT_EQ(plain->frame(), ui::Rect(76, 5, 36, 36));
  // Starts at 76 + 36 + 8 = 120 and still ends at 224, since the right-hand items have not
  // changed.
  EXPECT_EQ(toolbar->inputTextView->frame(), ui::Rect(120, 5, kW - 96 - 120, 36));

  toolbar->setInputViewRightItems({});
  EXPECT_EQ(toolbar->faceButton->superviewPtr(), nullptr);
  // With no items on the right the input stretches to the edge, less the 8-point padding.
  EXPECT_EQ(toolbar->inputTextView->frame().maxX(), kW - 8);
  EXPECT_EQ(toolbar->recordButton->frame(), toolbar->inputTextView->frame());
}

// Ten wide characters fill one line of the 172-point input (15-point font,
// 18-point lines, 16 points of insets).
TEST_F(ChatToolbar, InputGrowsAndShrinksWithinItsHeightsWithTheBottomEdgeFixed) {
  const std::string line = "一二三四五六七八九十";
  // Each line adds 18 points to 16 of insets. One line gives 34, raised to the least height of 36;
  // two give 52; seven give 142; eight would give 160 and are held at the greatest height, 150.
  const double inputHeights[] = {36, 52, 70, 88, 106, 124, 142, 150, 150};
  for (int lines = 1; lines <= 9; ++lines) {
    SCOPED_TRACE(lines);
    ASSERT_TRUE(ui::testing::paste(input(), line));
    const double h = inputHeights[lines - 1];
    EXPECT_EQ(input()->frame().height(), h);
    EXPECT_EQ(toolbar->frame().height(), h + 10 + kKeyboard);  // typing: the keyboard is up
    EXPECT_EQ(toolbar->toolbarView->frame().height(), h + 10);
    EXPECT_DOUBLE_EQ(toolbar->frame().maxY(), kScreenH);
    // The buttons stay at the bar's bottom.
    EXPECT_EQ(toolbar->faceButton->frame().maxY(), h + 5);
    EXPECT_EQ(toolbar->styleButton->frame().maxY(), h + 5);
  }
  // Eight entries for nine pastes. The first comes from the keyboard arriving under the one-line
  // bar, the next seven from growth, and the ninth line changes no height and so is not reported.
  EXPECT_EQ(delegate->heights, (std::vector<double>{46 + kKeyboard, 62 + kKeyboard, 80 + kKeyboard,
                                                    98 + kKeyboard, 116 + kKeyboard,
                                                    134 + kKeyboard, 152 + kKeyboard,
                                                    160 + kKeyboard}));
  EXPECT_GT(input()->contentSize().height, input()->frame().height());  // scrolls

  delegate->heights.clear();
  // Back to two lines, then to nothing.
  input()->replaceCharacters({20, 70}, "");
  // The first cut removed 70 of the 90 characters from position 20 on, leaving two full lines;
  // this one empties the input. Each causes exactly one height report.
  input()->replaceCharacters({0, 20}, "");
  EXPECT_EQ(delegate->heights, (std::vector<double>{62 + kKeyboard, 46 + kKeyboard}));
  EXPECT_EQ(input()->frame().height(), 36);
  EXPECT_DOUBLE_EQ(toolbar->frame().maxY(), kScreenH);
  // The remembered content height returns to the least height too, so the next growth is measured
  // from 36.
  EXPECT_EQ(toolbar->previousTextViewContentHeight(), 36);
}

// --- modes ---

TEST_F(ChatToolbar, ModeTable) {
  // The other heights in the table are the bar alone, 46, or the bar plus its panel: 46 + 180 =
  // 226 for faces and 46 + 80 = 126 for the more panel.
  const double typingHeight = 46 + kKeyboard;
  struct Case {
    const char* from;
    const char* button;
    const char* to;
    double height;
  };
  const Case cases[] = {
      {"typing", "style", "voice", 46},
      {"typing", "face", "face", 226},
      {"typing", "more", "more", 126},
      {"typing, keyboard up", "style", "voice", 46},
      {"typing, keyboard up", "face", "face", 226},
      {"typing, keyboard up", "more", "more", 126},
      {"voice", "style", "typing, keyboard up", typingHeight},
      {"voice", "face", "face", 226},
      {"voice", "more", "more", 126},
      {"face", "style", "voice", 46},
      {"face", "face", "typing, keyboard up", typingHeight},
      {"face", "more", "more", 126},
      {"more", "style", "voice", 46},
      {"more", "face", "face", 226},
      {"more", "more", "typing, keyboard up", typingHeight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " + " + c.button);
    // Each row needs a fresh toolbar. The framework has already set up the first one and will tear
    // down the last, so only the rows in between rebuild the fixture by hand.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    enter(c.from);
    delegate->heights.clear();
    const double before = toolbar->frame().height();
    const std::string b = c.button;
    press(b == "style"  ? toolbar->styleButton
          : b == "face" ? toolbar->faceButton
                        : toolbar->moreButton);
    EXPECT_EQ(mode(), c.to);
    EXPECT_EQ(toolbar->frame().height(), c.height);
    // The flag covers the keyboard as well as the panels: anything below the bar sets it, so it is
    // false only at the bare height of 46.
    EXPECT_EQ(toolbar->isShowButtomView(), c.height != 46);
    // A switch that leaves the height as it was, such as typing to voice at 46, need not report.
    // Otherwise only the last report is compared, since a switch may pass through other heights on
    // its way.
    if (before != c.height) {
      ASSERT_FALSE(delegate->heights.empty());
      EXPECT_EQ(delegate->heights.back(), c.height);
    }
  }
}

TEST_F(ChatToolbar, FaceButtonTwiceOpensThePanelThenBringsTheKeyboardBack) {
  enter("typing, keyboard up");
  EXPECT_EQ(toolbar->frame().height(), 46 + kKeyboard);
  press(toolbar->faceButton);
  EXPECT_EQ(mode(), "face");
  EXPECT_EQ(toolbar->frame(), ui::Rect(0, kScreenH - 226, kW, 226));
  // The second press gives the input the keyboard, whose arrival takes the panel away.
  ASSERT_TRUE(ui::testing::tap(toolbar->faceButton));
  // The tap was made without the keyboard helper, so everything checked from here on must follow
  // from the toolbar making the input first responder.
  EXPECT_TRUE(input()->isFirstResponder());
  EXPECT_EQ(toolbar->faceView()->superviewPtr(), nullptr);
  EXPECT_EQ(toolbar->activityButtomView(), nullptr);
  EXPECT_EQ(mode(), "typing, keyboard up");
  EXPECT_EQ(toolbar->frame().height(), 46 + kKeyboard);
  // The first pair comes from entering the typing mode, the second from the second press. Opening
  // the panel between them starts no editing.
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"willBegin", "didBegin", "willBegin", "didBegin"}));
}

TEST_F(ChatToolbar, StyleButtonDiscardsTypedTextAndEndEditingKeepsVoiceMode) {
  enter("typing, keyboard up");
  ASSERT_TRUE(ui::testing::paste(input(), "一二三四五六七八九十十一"));
  // Twelve wide characters need two lines at ten per line, so the input is 52 high and the bar 62.
  // Without this growth the return to 46 below would prove nothing.
  EXPECT_EQ(toolbar->toolbarView->frame().height(), 62);
  press(toolbar->styleButton);
  EXPECT_EQ(mode(), "voice");
  EXPECT_EQ(input()->text(), "");
  EXPECT_EQ(toolbar->toolbarView->frame().height(), 46);
  EXPECT_EQ(toolbar->frame(), ui::Rect(0, kScreenH - 46, kW, 46));

  // Voice mode has neither keyboard nor panel to dismiss, so ending the editing leaves it as it
  // is.
  toolbar->endEditing(true);
  EXPECT_EQ(mode(), "voice");

  // A panel mode ends with endEditing.
  press(toolbar->moreButton);
  toolbar->endEditing(true);
  EXPECT_EQ(mode(), "typing");
  EXPECT_EQ(toolbar->frame().height(), 46);
  EXPECT_FALSE(toolbar->isShowButtomView());
}

TEST_F(ChatToolbar, KeyboardFollowingAnimatesWithTheKeyboardsCurve) {
  // Emptied first so that the last entry read below belongs to this keyboard show and not to the
  // setup.
  ui::internal::clearAnimationHistory();
  ui::Keyboard::show(250, 0.3);
  const auto history = ui::testing::animationHistory();
  ASSERT_FALSE(history.empty());
  EXPECT_DOUBLE_EQ(history.back().duration, 0.3);
  // The curve sits in the bits from 16 upwards of the animation options, so it is shifted there
  // before being joined with the flag.
  EXPECT_EQ(history.back().options, (uint64_t{ui::Keyboard::kDefaultCurve} << 16) |
                                        ui::kAnimationOptionBeginFromCurrentState);
  EXPECT_EQ(toolbar->frame(), ui::Rect(0, kScreenH - 296, kW, 296));
  // A keyboard of another size (begin frame on screen) takes its height.
  ns::NotificationCenter::defaultCenter().post(
      ui::kKeyboardWillChangeFrameNotification, ns::Value(),
      ns::Value::dict({{ui::kKeyboardFrameBeginUserInfoKey,
                        ui::Keyboard::rectString({0, kScreenH - 250, kW, 250})},
                       {ui::kKeyboardFrameEndUserInfoKey,
                        ui::Keyboard::rectString({0, kScreenH - 280, kW, 280})}}));
  // The toolbar takes the height from the end frame: 280 + 46 = 326, where the 250-point keyboard
  // gave 296.
  EXPECT_EQ(toolbar->frame().height(), 326);
  ui::Keyboard::hide(280);
  EXPECT_EQ(toolbar->frame(), ui::Rect(0, kScreenH - 46, kW, 46));
  EXPECT_FALSE(toolbar->isShowButtomView());
  // Malformed user info changes nothing.
  ns::NotificationCenter::defaultCenter().post(ui::kKeyboardWillChangeFrameNotification,
                                               ns::Value(), ns::Value::dict({{"x", 1}}));
  EXPECT_EQ(toolbar->frame().height(), 46);
  // A toolbar that is gone hears nothing.
  toolbar->removeFromSuperview();
  toolbar.reset();
  ui::Keyboard::show();
  // A replacement for the destroyed toolbar, because the teardown calls through this pointer.
  toolbar = QuilChatToolbar::initWithFrame(ui::Rect(0, 0, kW, 46));
}

TEST_F(ChatToolbar, ReplacedPanelsAndTheMorePanelsDelegate) {
  auto custom = std::make_shared<ui::View>(ui::Rect(0, 0, kW, 100));
  toolbar->setFaceView(custom);
  EXPECT_EQ(toolbar->inputViewRightItems()[1].view, custom);
  press(toolbar->faceButton);
  EXPECT_EQ(toolbar->activityButtomView(), custom);
  // A replaced panel is placed right under the bar and its own height counts: 46 + 100 = 146 for
  // the whole toolbar.
  EXPECT_EQ(custom->frame(), ui::Rect(0, 46, kW, 100));
  EXPECT_EQ(toolbar->frame().height(), 146);

  // The chat screen answers the more panel's items; it edits them as the
  // class group does.
  auto more = morePanel();
  ASSERT_TRUE(more);
  // One object serves both roles: setting the toolbar's delegate also passed it to the more panel,
  // as it implements that panel's interface too.
  EXPECT_EQ(more->delegate.lock(), delegate);
  auto img = ui::Image::named("x");
  more->insertItem(img, img, "作业共享");
  more->updateItem(0, img, img, "照片");
  more->updateItem(2, img, img, "拍照");
  // Indexes shift after each removal. Of items 0 to 3 plus the new one at the end, this takes out
  // the old 1; the next call then removes position 2, which is the old 3. Position 9 does not
  // exist and changes nothing.
  more->removeItem(1);
  more->removeItem(2);
  more->removeItem(9);
  std::vector<std::string> titles;
  for (const auto& item : more->items())
    titles.push_back(item.button->titleForState(ui::kControlStateNormal).value_or(""));
  EXPECT_EQ(titles, (std::vector<std::string>{"照片", "拍照", "作业共享"}));
  for (const auto& item : more->items()) {
    ASSERT_TRUE(ui::testing::tap(item.button));
  }
  // The two built-in items keep their own calls even though the second has moved and both have new
  // titles. The inserted one reports its current position, 2, not the 4 it was inserted at.
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"photo", "takePic", "item 2"}));

  // A delegate that does not answer the panel leaves it without one.
  auto bare = std::make_shared<BareDelegate>();
  toolbar->setDelegate(bare);
  EXPECT_EQ(more->delegate.lock(), nullptr);
}

TEST_F(ChatToolbar, MorePanelItemsByChatType) {
  auto group = QuilChatBarMoreView::initWithFrame(ui::Rect(0, 0, kW, 80), 1);
  auto single = QuilChatBarMoreView::initWithFrame(ui::Rect(0, 0, kW, 80), 0);
  EXPECT_EQ(group->items().size(), 4u);
  EXPECT_EQ(group->frame().height(), 80);
  ASSERT_EQ(single->items().size(), 6u);
  // Four items fill a row of 80 points, so six need two rows. The frame grows beyond the 80 it was
  // given.
  EXPECT_EQ(single->frame().height(), 160);
  EXPECT_EQ(single->items()[4].kind, QuilChatBarMoreView::ItemKind::AudioCall);
  // The sixth item is in the second row, 5 points below its start at 80.
  EXPECT_EQ(single->items()[5].button->frame().y(), 85);
}

// --- text ---

TEST_F(ChatToolbar, OnlyASingleNewlineSends) {
  enter("typing, keyboard up");
  // A newline inside a longer paste is ordinary text: it goes into the input and makes a second
  // line, 52 + 10 = 62.
  ASSERT_TRUE(ui::testing::paste(input(), "第一行\n第二行"));
  EXPECT_EQ(input()->text(), "第一行\n第二行");
  EXPECT_TRUE(delegate->sent.empty());
  EXPECT_EQ(toolbar->toolbarView->frame().height(), 62);

  // False means the newline was not inserted: the toolbar took it as the send command.
  EXPECT_FALSE(ui::testing::type(input(), "\n"));
  EXPECT_EQ(delegate->sent, (std::vector<std::string>{"第一行\n第二行"}));
  EXPECT_EQ(input()->text(), "");
  EXPECT_EQ(toolbar->toolbarView->frame().height(), 46);
  // No event for the send key.
  EXPECT_TRUE(svc::Analytics::shared().events().empty());

  // A delegate that does not take the text, or none: the text stays.
  for (bool none : {false, true}) {
    SCOPED_TRACE(none);
    auto bare = std::make_shared<BareDelegate>();
    // An empty weak pointer stands for no delegate at all. The bare delegate leaves the optional
    // text call to its base class, and both must keep the typed text.
    toolbar->setDelegate(none ? std::weak_ptr<QXChatToolbarDelegate>() : bare);
    ASSERT_TRUE(ui::testing::paste(input(), "你好"));
    EXPECT_FALSE(ui::testing::type(input(), "\n"));
    EXPECT_EQ(input()->text(), "你好");
    input()->setText("");
  }
}

TEST_F(ChatToolbar, EmojiDeleteRemovesWholeCharactersBeforeTheCaret) {
  struct Case {
    const char* what;
    std::string text;
    int64_t caret;
    std::string after;
  };
  // Carets are in UTF-16 units: in "a😀b" the pair fills positions 1 and 2, so caret 3 is right
  // after it and the delete takes two units. The heart is one unit plus a selector, and both go
  // together. The last row shows that pairs stay whole even when they are not emoji.
  const Case cases[] = {
      {"empty input", "", 0, ""},
      {"caret at the start", "ab", 0, "ab"},
      {"mid-text after a pair", "a😀b", 3, "ab"},
      {"mid-text after a letter before a pair", "a😀b", 1, "😀b"},
      {"end after an emoji", "ab😀", 4, "ab"},
      {"end after an emoji with its selector", "ab❤️", 4, "ab"},
      {"end after a letter", "😀ab", 4, "😀a"},
      {"end after a one-unit emoji", "a☺", 2, "a"},
      {"pair of a letter outside the emoji", "x𝒜", 3, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setInput(c.text, c.caret);
    facePanel()->deleteFace();
    EXPECT_EQ(input()->text(), c.after);
  }
  // A caret beyond the end still gives the length of one character, here one unit for the last
  // letter.
  EXPECT_EQ(QuilChatToolbar::deleteLengthBeforeCaret("ab", 99), 1);
}

TEST_F(ChatToolbar, FacesGoInAtTheCaretAndTheEmotionSurvivesTyping) {
  setInput("ab", 1);
  facePanel()->selectFace("[微笑]");
  // The inserted face is one object replacement character, U+FFFC, written as its UTF-8 bytes. The
  // literal is split because a "b" directly after \xBC would be read as a further hex digit.
  EXPECT_EQ(input()->text(),
            "a\xEF\xBF\xBC"
            "b");
  // The caret moves past the inserted character, so faces chosen one after another keep their
  // order.
  EXPECT_EQ(input()->selectedRange, (ui::Range{2, 0}));
  ASSERT_TRUE(input()->attributedText());
  auto attachments = input()->attributedText()->attachments();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].location, 1);
  EXPECT_EQ(attachments[0].attachment.imageName, "[微笑]");

  // Letters typed after the emotion keep it; so does a delete of a letter.
  ASSERT_TRUE(ui::testing::type(input(), "cd"));
  // The typed letters went to the end, making five units: a, the face, b, c, d. The delete here
  // removes the "d" and must leave the attachment at position 1 alone.
  input()->selectedRange = {5, 0};
  facePanel()->deleteFace();
  ASSERT_TRUE(input()->attributedText());
  EXPECT_EQ(input()->attributedText()->attachments().size(), 1u);
  // The delete key after the emotion removes it.
  input()->selectedRange = {2, 0};
  facePanel()->deleteFace();
  // Removing the single replacement character also removes its attachment, so text and attributes
  // stay in step.
  EXPECT_EQ(input()->text(), "abc");
  EXPECT_TRUE(input()->attributedText()->attachments().empty());
}

TEST_F(ChatToolbar, PanelSendNamesTheEmotionsAndRecordsTheEvent) {
  // Nothing to send: nothing happens.
  facePanel()->sendFace();
  EXPECT_TRUE(delegate->sent.empty());
  EXPECT_TRUE(svc::Analytics::shared().events().empty());

  setInput("", 0);
  facePanel()->selectFace("[微笑]");
  ASSERT_TRUE(ui::testing::type(input(), "好"));
  facePanel()->selectFace("[强]");
  facePanel()->sendFace();
  // Each attachment is turned back into its code, so the delegate receives plain text and not
  // replacement characters.
  EXPECT_EQ(delegate->sent, (std::vector<std::string>{"[微笑]好[强]"}));
  EXPECT_EQ(analyticsLabels(), (std::vector<std::string>{"communi/class_chat_emo"}));
  EXPECT_EQ(input()->text(), "");
  EXPECT_EQ(toolbar->frame().height(), 46 + kKeyboard);  // still typing

  // A delegate that does not take the text: kept, no event.
  delegate->takesText = false;
  // The delegate now refuses, so the panel's send must leave "hi" in place and the event count at
  // the one recorded above.
  ASSERT_TRUE(ui::testing::paste(input(), "hi"));
  facePanel()->sendFace();
  EXPECT_EQ(input()->text(), "hi");
  EXPECT_EQ(svc::Analytics::shared().events().size(), 1u);
}

TEST_F(ChatToolbar, BigEmotionGoesOverAsItsTitleAndTheTypedTextStays) {
  auto emotion = std::make_shared<QuilEmotion>("[示例1]", "qx1001", "icon_002_cover", "icon_002",
                                               "", QuilEmotionType::Gif);
  facePanel()->setBigEmotions({emotion, nullptr});
  // One tab is there from the start and one is for the emotion; the null entry gets none.
  ASSERT_EQ(facePanel()->tabButtons.size(), 2u);
  ASSERT_TRUE(ui::testing::tap(facePanel()->tabButtons[1]));
  ASSERT_TRUE(ui::testing::paste(input(), "留着"));
  ASSERT_TRUE(ui::testing::tapButton(facePanel(), "[示例1]"));
  ASSERT_EQ(delegate->sent, (std::vector<std::string>{"[示例1]"}));
  // The title goes over as the text, and the emotion itself travels in the extension under this
  // key, as the same object and not a copy.
  EXPECT_EQ(delegate->exts[0][QuilChatToolbar::kEmotionExtKey].objectAs<QuilEmotion>(), emotion);
  EXPECT_EQ(input()->text(), "留着");
  EXPECT_TRUE(svc::Analytics::shared().events().empty());
}

// --- hold-to-talk ---

TEST_F(ChatToolbar, EachRecordTouchReachesItsDelegateCallWithTheOverlay) {
  press(toolbar->styleButton);
  struct Case {
    uint64_t event;
    const char* call;
  };
  // The order follows one touch that leaves the button and comes back. The last two would not both
  // end a real touch; they are sent here one after the other to check the wiring.
  const Case cases[] = {{ui::kControlEventTouchDown, "start"},
                        {ui::kControlEventTouchDragExit, "out"},
                        {ui::kControlEventTouchDragEnter, "in"},
                        {ui::kControlEventTouchUpOutside, "cancel"},
                        {ui::kControlEventTouchUpInside, "finish"}};
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    toolbar->recordButton->sendActionsForControlEvents(c.event);
    expected.push_back(c.call);
  }
  EXPECT_EQ(delegate->calls, expected);
  for (const auto& v : delegate->overlays) {
    EXPECT_EQ(v, toolbar->recordView());
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<QuilRecordView>(toolbar->recordView()));
  // Centred across the screen: (320 - 140) / 2 = 90.
  EXPECT_EQ(toolbar->recordView()->frame(), ui::Rect(90, 130, 140, 140));
  EXPECT_EQ(delegate->startButton, toolbar->recordButton);
  EXPECT_FALSE(delegate->finishSawEnabledButton);
  // The button is disabled only for the length of the finish call, so the next recording can
  // start.
  EXPECT_TRUE(toolbar->recordButton->isEnabled());
}

TEST_F(ChatToolbar, RecordOverlayStatesAndCancel) {
  auto overlay = std::dynamic_pointer_cast<QuilRecordView>(toolbar->recordView());
  ASSERT_TRUE(overlay);
  const std::string slide = QuilUIResource::localizedString(QuilUIResource::kRecordUpCancel);
  const std::string release = QuilUIResource::localizedString(QuilUIResource::kRecordLoosenCancel);
  overlay->recordButtonDragOutside();  // not held: nothing
  EXPECT_EQ(overlay->state(), QuilRecordView::State::Idle);
  overlay->recordButtonTouchDown();
  EXPECT_EQ(overlay->state(), QuilRecordView::State::Recording);
  EXPECT_EQ(overlay->textLabel->text(), slide);
  overlay->recordButtonDragOutside();
  EXPECT_EQ(overlay->state(), QuilRecordView::State::ReleaseToCancel);
  EXPECT_EQ(overlay->textLabel->text(), release);
  EXPECT_EQ(overlay->textLabel->backgroundColor(), ui::Color::redColor());
  overlay->recordButtonDragInside();
  EXPECT_EQ(overlay->textLabel->text(), slide);

  window->addSubview(overlay);
  // Cancelling from the Recording state must both reset the overlay and take it off the window,
  // which is why it was added there first.
  toolbar->cancelTouchRecord();
  EXPECT_EQ(overlay->state(), QuilRecordView::State::Idle);
  EXPECT_EQ(overlay->superviewPtr(), nullptr);
}

}  // namespace
