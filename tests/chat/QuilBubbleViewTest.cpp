// The bubble's card layouts as records and as the frames the solver makes of
// them, on sent and received bubbles inside rows of three screen widths.

#include "chat/QuilBubbleView.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "chat/ChatStyle.h"
#include "chat/CustomMessageExt.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/LayoutSolver.h"
#include "platform/uikit/TextMeasurer.h"

namespace {

using A = ui::LayoutAttribute;
using ui::EdgeInsets;
using ui::LayoutConstraint;
using ui::Rect;

// Insets run top, left, bottom, right. The wider 15 is on the side where the bubble hangs from the
// row's edge: left when received, right when sent. Both pairs add up to 25, so a 240 wide card
// leaves 240 - 25 = 215 for its body on either side.
constexpr EdgeInsets kRecvMargin{8, 15, 8, 10};
constexpr EdgeInsets kSendMargin{8, 10, 8, 15};
// A sent card on the narrowest screen starts at 320 - 60 - 240 = 20, so even there it fits in the
// row without being squeezed.
constexpr double kScreens[] = {320, 375, 414};
constexpr double kSideGap = 60;  // the row's room for avatar and spacing

EdgeInsets marginFor(bool sent) {
  return sent ? kSendMargin : kRecvMargin;
}

// A row of the screen's width holding one bubble, placed as a cell would:
// 10 below the row's top, 60 from the row's edge on the bubble's side.
struct Row {
  std::shared_ptr<ui::View> row;
  std::shared_ptr<QuilBubbleView> bubble;

  // givenHeight matters for the share card, whose records do not settle a height from its content;
  // the cards that follow their text are laid out with the default 0.
  Row(double screenWidth, bool sent, double givenHeight = 0) {
    row = ui::make<ui::View>(Rect(0, 0, screenWidth, 400));
    bubble = QuilBubbleView::initWithMargin(marginFor(sent), sent);
    bubble->setFrame(Rect(0, 0, 0, givenHeight));
    row->addSubview(bubble);
    row->addConstraint(LayoutConstraint::equal(bubble.get(), A::Top, row.get(), A::Top, 10));
    // A trailing edge is pinned with a negative constant: on a 375 row a sent bubble's right edge
    // lands at 375 - 60 = 315.
    row->addConstraint(
        sent ? LayoutConstraint::equal(bubble.get(), A::Right, row.get(), A::Right, -kSideGap)
             : LayoutConstraint::equal(bubble.get(), A::Left, row.get(), A::Left, kSideGap));
  }
  // Must run after the texts and fonts are set, as the solver measures them. ASSERT leaves only
  // this method, so after a conflict the caller still goes on to its frame checks.
  void layout() const {
    const auto result = ui::LayoutSolver::layout(*row);
    ASSERT_TRUE(result.ok()) << result.conflicts.front().constraints.back()->describe();
  }
};

// Each edge is checked with a non-fatal EXPECT, so one wrong frame reports all its differing
// values together, tagged with the case in `what`.
void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
  // Sums with 16.7 in them are not exact in binary floating point, so frames are compared within a
  // tolerance.
  constexpr double kEps = 1e-6;
  EXPECT_NEAR(actual.x(), expected.x(), kEps) << what;
  EXPECT_NEAR(actual.y(), expected.y(), kEps) << what;
  EXPECT_NEAR(actual.width(), expected.width(), kEps) << what;
  EXPECT_NEAR(actual.height(), expected.height(), kEps) << what;
}

// The font is part of the expected numbers: at 15 pt a line is 18 high and 14 wide characters take
// 210 of the 215 available. Another size would change the heights worked out in the tests.
void setBody(const std::shared_ptr<ui::Label>& label, const std::string& text) {
  label->setFont(ui::Font::systemFontOfSize(15));
  label->setText(text);
}

// 20 wide characters at 15 pt in 215: 14 a line, two lines of 18.
const std::string kTwoLineBody = "今天的作业已经布置，请家长督促孩子按时完成";
constexpr double kTwoLineHeight = 36;

// Pairs a card's set-up with the margin update that belongs to it, so that one loop can drive
// different cards. The member functions are held as std::function and take the bubble as their
// first argument.
struct CardLayout {
  const char* name;
  std::function<void(QuilBubbleView&)> setup;
  std::function<void(QuilBubbleView&, const EdgeInsets&)> update;
};

// Returns a reference to one static list; the begin() and end() of separate calls therefore belong
// to the same vector, which the find_if in the notice test depends on.
const std::vector<CardLayout>& allCardLayouts() {
  static const std::vector<CardLayout> kLayouts = {
      {"notice", &QuilBubbleView::setupNotiBubbleView, &QuilBubbleView::updateNotiMargin},
      {"homework", &QuilBubbleView::setupHomeworkBubbleView, &QuilBubbleView::updateHomeworkMargin},
      {"common", &QuilBubbleView::setupCommonBubbleView, &QuilBubbleView::updateCommonMargin},
      {"share", &QuilBubbleView::setupShareBubbleView, &QuilBubbleView::updateShareMargin},
      {"tip", &QuilBubbleView::setupTipBubbleView, &QuilBubbleView::updateTipMargin},
  };
  return kLayouts;
}

// The header strip and title, the same on every card.
void expectHeader(const QuilBubbleView& b, bool sent, const std::string& what) {
  // The 235 wide strip leaves 5 of the card's 240 free on the side the bubble hangs from: it
  // covers 5 to 240 when received and 0 to 235 when sent.
  expectRect(b.customNameImageView->frame(), Rect(sent ? 0 : 5, 0, 235, 24), what + " header");
  // The title gives up the right margin of the strip's width: 235 - 15 = 220 when sent, 235 - 10 =
  // 225 when received.
  expectRect(b.customNameLabel->frame(), Rect(0, 0, 235 - marginFor(sent).right, 24),
             what + " title");
  EXPECT_EQ(b.customNameLabel->textAlignment(), ui::TextAlignment::Right);
}

// Runs each case on three screens and both sides. Only a checked homework status may take the
// detail row away; a new or absent status keeps it.
TEST(QuilBubbleViewTest, NoticeHomeworkAndCommonCardsAre240WideAndFollowTheirText) {
  struct Case {
    const char* layout;
    const char* status;  // homework status, nullptr for none
    bool detailShown;
  };
  const Case cases[] = {
      {"notice", nullptr, true},
      // The notice card shows its detail row whatever the extension says.
      {"notice", CustomMessageExt::kStatusCheckFinish, true},
      {"common", nullptr, true},
      {"homework", CustomMessageExt::kStatusNew, true},
      {"homework", nullptr, true},
      {"homework", CustomMessageExt::kStatusCheckFinish, false},
      {"homework", CustomMessageExt::kStatusCheckUnfinish, false},
  };
  for (const auto& c : cases) {
    // The names are C strings, so one side is turned into a std::string to compare the text and
    // not the pointers.
    const auto& layout =
        *std::find_if(allCardLayouts().begin(), allCardLayouts().end(),
                      [&](const auto& l) { return l.name == std::string(c.layout); });
    for (double screen : kScreens) {
      for (bool sent : {true, false}) {
        const std::string what = std::string(c.layout) + " " + (c.status ? c.status : "-") +
                                 (sent ? " sent " : " received ") + std::to_string(int(screen));
        Row r(screen, sent);
        auto& b = *r.bubble;
        // The status has to be in place before the set-up, which reads it to decide on the detail
        // row.
        if (c.status)
          b.messageExt = ns::Value::dict({{CustomMessageExt::kHomeworkStatusKey, c.status}});
        // The set-up comes before setBody because it creates the body label that setBody writes
        // to.
        layout.setup(b);
        setBody(b.notificationContentLabel, kTwoLineBody);
        r.layout();

        const EdgeInsets m = marginFor(sent);
        const double detail = c.detailShown ? 16.7 : 0;
        // Header, gap, body, gap, detail and bottom margin: 24 + 5 + 36 + 5 + 16.7 + 8 = 94.7.
        // Without the detail it is 78, since the row shrinks to nothing but the gap above it
        // stays.
        const double height = 24 + 5 + kTwoLineHeight + 5 + detail + m.bottom;
        expectRect(b.frame(), Rect(sent ? screen - 60 - 240 : 60, 10, 240, height), what);
        expectRect(b.backgroundImageView()->frame(), Rect(0, 0, 240, height), what + " bg");
        expectHeader(b, sent, what);
        expectRect(b.notificationContentLabel->frame(), Rect(m.left, 29, 215, kTwoLineHeight),
                   what + " body");
        // Checked for a hidden detail too: the label keeps its place at 29 + 36 + 5 = 70 with
        // height 0, so hiding it alone, without collapsing it, would fail here.
        expectRect(b.customDetailLabel->frame(), Rect(m.left, 29 + kTwoLineHeight + 5, 215, detail),
                   what + " detail");
        EXPECT_EQ(b.customDetailLabel->isHidden(), !c.detailShown) << what;
        EXPECT_EQ(b.customDetailLabel->text(), "查看详情>");
        EXPECT_EQ(b.customDetailLabel->textColor(), chat::hexColor("5b6bd9"));
        EXPECT_EQ(b.notificationContentLabel->numberOfLines(), 0);
      }
    }
  }
}

TEST(QuilBubbleViewTest, LongOrShortTextNeverChangesACardsWidth) {
  for (const char* text : {"", "好",
                           "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"
                           "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}) {
    for (const auto& layout : allCardLayouts()) {
      // The tip is left out because its width follows its text.
      if (layout.name == std::string("tip"))
        continue;
      // The height of 120 is there for the share card, which takes its height from the row.
      Row r(375, false, 120);
      layout.setup(*r.bubble);
      // The share card has no notificationContentLabel, so its body is found in shareContentLabel
      // instead.
      auto body = r.bubble->notificationContentLabel ? r.bubble->notificationContentLabel
                                                     : r.bubble->shareContentLabel;
      setBody(body, text);
      setBody(r.bubble->customNameLabel, text);
      r.layout();
      EXPECT_EQ(r.bubble->frame().width(), 240) << layout.name << " " << text;
      // The body wraps within the card: more text makes it taller, not wider.
      EXPECT_LE(body->frame().width(), 215) << layout.name;
    }
  }
}

TEST(QuilBubbleViewTest, ShareCardWithAndWithoutPhoto) {
  // The row gives the share card its height; the records place its parts.
  constexpr double kHeight = 99;
  for (double screen : kScreens) {
    for (bool sent : {true, false}) {
      for (bool photo : {true, false}) {
        const std::string what = std::string(photo ? "photo" : "no photo") +
                                 (sent ? " sent " : " received ") + std::to_string(int(screen));
        Row r(screen, sent, kHeight);
        auto& b = *r.bubble;
        // Set before the set-up, which is when the photo view is either made or left out.
        b.shareImageShow = photo;
        b.setupShareBubbleView();
        setBody(b.shareContentLabel, kTwoLineBody);
        r.layout();

        const EdgeInsets m = marginFor(sent);
        expectRect(b.frame(), Rect(sent ? screen - 300 : 60, 10, 240, kHeight), what);
        expectHeader(b, sent, what);
        EXPECT_EQ(b.shareImageView != nullptr, photo) << what;
        if (photo) {
          expectRect(b.shareImageView->frame(), Rect(m.left, 34, 40, 40), what + " photo");
          EXPECT_EQ(b.shareImageView->superview(), b.backgroundImageView());
          // The photo's 40 and a gap of 10 push the body 50 to the right. Its width is 165 on both
          // sides: 240 - 10 - 50 - 15 sent, 240 - 15 - 50 - 10 received.
          expectRect(b.shareContentLabel->frame(),
                     Rect(m.left + 50, 32, 240 - m.left - 50 - m.right, 40), what + " body");
        } else {
          // Without a photo the body's left inset depends on the bubble's side and not on the
          // margin passed in: a later test moves the left margin to 20 and still finds a received
          // body at 15.
          const double left = sent ? 10 : 15;
          expectRect(b.shareContentLabel->frame(), Rect(left, 32, 240 - left - m.right, 40),
                     what + " body");
        }
        // The detail hangs from the card's bottom edge: 99 - 8 - 16.7 = 74.3, just below the
        // photo, which ends at 74.
        expectRect(b.customDetailLabel->frame(), Rect(m.left, kHeight - 8 - 16.7, 215, 16.7),
                   what + " detail");
        EXPECT_EQ(b.shareContentLabel->numberOfLines(), 0);
      }
    }
  }
}

TEST(QuilBubbleViewTest, TipHasNoImageAGreyFillAndEvenInsets) {
  const std::string shortText = "王老师撤回了一条消息";  // 10 wide characters: 140 x 17 at 14 pt
  const std::string longText(std::string(40, 'x') +
                             "一二三四五六七八九十一二三四五六七八九十一二三四五");
  for (double screen : kScreens) {
    for (bool sent : {true, false}) {
      const std::string what =
          std::string(sent ? "sent " : "received ") + std::to_string(int(screen));
      // The margin's left value is used on both sides of the text, which keeps it centred: the
      // short tip is 140 + 20 = 160 wide when sent and 140 + 30 = 170 when received.
      const double inset = sent ? 10 : 15;
      Row r(screen, sent);
      auto& b = *r.bubble;
      b.setupTipBubbleView();
      b.tipTextLabel->setFont(ui::Font::systemFontOfSize(14));
      b.tipTextLabel->setText(shortText);
      r.layout();

      EXPECT_TRUE(b.backgroundImageView()->isHidden()) << what;
      EXPECT_EQ(b.backgroundColor(), chat::hexColor("DAE0E6"));
      EXPECT_EQ(b.layer().cornerRadius, 14);
      EXPECT_EQ(b.tipTextLabel->superview().get(), &b);
      EXPECT_EQ(b.tipTextLabel->textAlignment(), ui::TextAlignment::Center);
      EXPECT_EQ(b.tipTextLabel->numberOfLines(), 0);
      expectRect(b.tipTextLabel->frame(), Rect(inset, 0, 140, 17), what + " text");
      EXPECT_EQ(b.frame().width(), 140 + 2 * inset) << what;
      EXPECT_EQ(b.frame().height(), 17) << what;

      // Within a row's width limit a long tip wraps, still inset evenly.
      Row limited(screen, sent);
      auto& lb = *limited.bubble;
      lb.setupTipBubbleView();
      lb.tipTextLabel->setFont(ui::Font::systemFontOfSize(14));
      lb.tipTextLabel->setText(longText);
      // The limit is only an upper bound. The long text is wider than any of the three rows
      // allows, so the tip grows to exactly screen - 20; at 320 that leaves 280 for a sent text
      // and 270 for a received one.
      limited.row->addConstraint(
          LayoutConstraint::constraintWithItem(&lb, A::Width, ui::LayoutRelation::LessThanOrEqual,
                                               nullptr, A::NotAnAttribute, 1, screen - 20));
      limited.layout();
      const double textWidth = screen - 20 - 2 * inset;
      EXPECT_EQ(lb.frame().width(), screen - 20) << what;
      // The height comes from the text measurer at the same width, because the number of lines
      // changes with the screen and side.
      expectRect(
          lb.tipTextLabel->frame(),
          Rect(inset, 0, textWidth,
               ui::TextMeasurer::boundingSize(longText, ui::Font::systemFontOfSize(14), textWidth)
                   .height),
          what + " long text");
    }
  }
}

TEST(QuilBubbleViewTest, MarginUpdateWithTheSameInsetsKeepsEveryRecord) {
  for (const auto& layout : allCardLayouts()) {
    for (bool sent : {true, false}) {
      auto b = QuilBubbleView::initWithMargin(marginFor(sent), sent);
      b->shareImageShow = true;
      layout.setup(*b);
      // Copies taken before the update. Comparing them compares the record pointers, so a rebuild
      // that produced equal constants in new records would still fail.
      const auto before = b->marginConstraints();
      const auto held = b->constraints();
      ASSERT_FALSE(before.empty()) << layout.name;
      layout.update(*b, marginFor(sent));
      EXPECT_EQ(b->marginConstraints(), before) << layout.name;
      EXPECT_EQ(b->constraints(), held) << layout.name;
    }
  }
}

TEST(QuilBubbleViewTest, MarginUpdateWithNewInsetsReplacesEveryRecordOfTheList) {
  // A bubble made before the row's appearance values arrive: the first
  // update brings the real margin.
  const EdgeInsets start{};
  for (const auto& layout : allCardLayouts()) {
    for (bool sent : {true, false}) {
      const std::string what = std::string(layout.name) + (sent ? " sent" : " received");
      Row r(375, sent, 99);
      // Row's constructor always applies the real margin, so its bubble is swapped for one with
      // zero insets. The row's records name the old bubble and are removed with it; the new one is
      // not pinned, which is enough as only the body's place inside it is checked.
      r.bubble = QuilBubbleView::initWithMargin(start, sent);
      r.row->removeAllSubviews();
      r.row->removeConstraints(r.row->constraints());
      r.row->addSubview(r.bubble);
      r.bubble->setFrame(Rect(0, 0, 0, 99));
      auto& b = *r.bubble;
      b.shareImageShow = true;
      layout.setup(b);
      // A copy, which also keeps the old records alive. Otherwise a new record could be allocated
      // at a freed address and pass for an old one in the pointer checks below.
      const auto before = b.marginConstraints();
      // The records outside the margin list must survive the update; their number is used below to
      // show that nothing was lost or left behind.
      const auto fixedBefore = b.constraints().size() - before.size();  // the background's pins

      layout.update(b, marginFor(sent));
      EXPECT_EQ(b.margin(), marginFor(sent)) << what;
      const auto& after = b.marginConstraints();
      ASSERT_EQ(after.size(), before.size()) << what;
      std::set<const LayoutConstraint*> held;
      for (const auto& c : b.constraints())
        held.insert(c.get());
      for (const auto& old : before)
        EXPECT_EQ(held.count(old.get()), 0u) << what << ": " << old->describe();
      for (const auto& now : after) {
        EXPECT_EQ(held.count(now.get()), 1u) << what;
        for (const auto& old : before)
          EXPECT_NE(now, old) << what;
      }
      EXPECT_EQ(b.constraints().size(), fixedBefore + after.size()) << what;
      // The fixed sizes are among the new records.
      std::multiset<double> sizes;
      // A record with no second item sets a fixed size, so its constant is that size. A multiset
      // is used because one size can occur twice.
      for (const auto& c : after)
        if (!c->secondItem())
          sizes.insert(c->constant());
      if (layout.name != std::string("tip")) {
        EXPECT_EQ(sizes.count(240), 1u) << what;
        EXPECT_EQ(sizes.count(24), 1u) << what;
        // This holds for homework as well, since no status is set on the bubble and its detail row
        // is therefore shown.
        EXPECT_EQ(sizes.count(16.7), 1u) << what;
      }
      if (layout.name == std::string("share")) {
        EXPECT_EQ(sizes.count(40), 2u) << what;  // thumbnail width, body height
      }

      // And the frames follow the new insets.
      auto body = b.notificationContentLabel ? b.notificationContentLabel
                  : b.shareContentLabel      ? b.shareContentLabel
                                             : b.tipTextLabel;
      setBody(body, "好");
      r.layout();
      // The share card was set up with a photo, so its body starts 50 after the left margin: 60
      // sent, 65 received. The other bodies start at the margin itself.
      const double expectedLeft =
          layout.name == std::string("share") ? marginFor(sent).left + 50 : marginFor(sent).left;
      EXPECT_EQ(body->frame().x(), expectedLeft) << what;
    }
  }
}

TEST(QuilBubbleViewTest, ShareImageShowIsFixedAtTheSetUp) {
  // Turned on after a set-up without a photo: no records for a view that
  // does not exist, and the body keeps its place.
  {
    Row r(375, false, 99);
    auto& b = *r.bubble;
    b.setupShareBubbleView();
    b.shareImageShow = true;
    // The insets differ from the received margin on purpose: equal ones would keep the old records
    // and the flag would never be put to the test.
    b.updateShareMargin({8, 20, 8, 20});
    // A record built for the absent photo view would have a null first item.
    for (const auto& c : b.marginConstraints())
      EXPECT_NE(c->firstItem(), nullptr);
    r.layout();
    EXPECT_EQ(b.shareImageView, nullptr);
    EXPECT_EQ(b.shareContentLabel->frame().x(), 15);
  }
  // Turned off after a set-up with a photo: the photo stays placed.
  {
    Row r(375, true, 99);
    auto& b = *r.bubble;
    b.shareImageShow = true;
    b.setupShareBubbleView();
    b.shareImageShow = false;
    b.updateShareMargin({8, 20, 8, 20});
    r.layout();
    expectRect(b.shareImageView->frame(), Rect(20, 34, 40, 40), "photo");
    // The new left margin of 20 plus 50 for the photo, which still counts although the flag is
    // off.
    EXPECT_EQ(b.shareContentLabel->frame().x(), 70);
  }
}

TEST(QuilBubbleViewTest, HomeworkRebuildReadsTheStatusAgain) {
  Row r(375, false);
  auto& b = *r.bubble;
  b.messageExt = ns::Value::dict({{CustomMessageExt::kHomeworkStatusKey, "NEW"}});
  b.setupHomeworkBubbleView();
  setBody(b.notificationContentLabel, kTwoLineBody);
  r.layout();
  const double withDetail = b.frame().height();

  b.messageExt = ns::Value::dict({{CustomMessageExt::kHomeworkStatusKey, "CHECK_FINISH"}});
  // Only the right inset changes, from 10 to 11, which is enough to force a rebuild. The body
  // narrows to 240 - 15 - 11 = 214, still room for 14 characters (210), so it stays at two lines
  // and the height changes by the detail row alone: 94.7 - 78 = 16.7.
  b.updateHomeworkMargin({8, 15, 8, 11});
  r.layout();
  EXPECT_NEAR(withDetail - b.frame().height(), 16.7, 1e-9);
  EXPECT_TRUE(b.customDetailLabel->isHidden());

  // A status that is not text is not a checked status.
  b.messageExt = ns::Value::dict({{CustomMessageExt::kHomeworkStatusKey, 1}});
  // Asked directly, with no rebuild: the answer comes from the extension as it is now, and a
  // number in place of the status counts as not checked.
  EXPECT_FALSE(b.isCheckedHomework());
}

}  // namespace
