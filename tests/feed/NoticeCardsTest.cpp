/*
 * Builds the three kinds of notice card from small JSON notices and checks their height, which
 * parts they show, and what their button does. card() makes a cell, gives it a delegate and a
 * link, then sets the model; the tests read the frames and labels straight afterwards, without a
 * table. Taps are made by calling homeworkButtonAction(), which hands a URL to the delegate and
 * may log an event label.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/StartupSettings.h"
#include "feed/HomeworkCommonViewCell.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkHeaderView.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "feed/StarAwardsTableViewCell.h"
#include "feed/TeacherInformedTableViewCell.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "tests/feed/FeedCardFixture.h"

namespace {

// Stands in for the table's owner and keeps each URL a card asks to open, in order.
class LinkDelegate : public HomeworkTableViewCellDelegate {
 public:
  void showHomeworkdetail(const std::string& url) override { urls.push_back(url); }
  // The interface requires it, but the tests read heights from the cell's frame instead.
  void homeworkCellHeightDidChange(ui::TableViewCell&) override {}
  std::vector<std::string> urls;
};

// The link is set before the model because the frames are read as soon as setMessageModel()
// returns, and the layout differs with and without a link. `child` ends up as the sid in the
// opened URL.
template <class Cell>
std::shared_ptr<Cell> card(const std::string& info, const std::string& url,
                           const std::shared_ptr<LinkDelegate>& delegate, int64_t child = 42) {
  auto cell = std::make_shared<Cell>(ui::TableViewCell::Style::Default, "c");
  cell->delegate = delegate;
  cell->buttonUrl = url;
  auto m = HomeworkDynamicModel::withInfo(FeedCardTest::json(info));
  m->studentId = child;
  cell->setMessageModel(m);
  return cell;
}

class NoticeCardsTest : public FeedCardTest {
 protected:
  void TearDown() override {
    StartupSettings::reset();
    FeedCardTest::TearDown();
  }
  std::shared_ptr<LinkDelegate> delegate = std::make_shared<LinkDelegate>();
};

// Expected height is a base per kind and link, plus 18 for a teacher's name, plus the text's
// height, plus the board's height. A teacher card with link, name and board is 190 + 18 + text +
// board; without link, name and board it is 90 + text.
TEST_F(NoticeCardsTest, HeightsWithAndWithoutLinkNameMessageAndBoard) {
  const std::string board =
      R"(, "extInfo": [{"title": "小红花", "context": "老师送了花"}])";
  struct Case {
    const char* kind;  // star, teacher, common
    bool link, named, withBoard;
    double base;
  };
  // The star card has one base, 180, with or without a link. The teacher card drops from 190 to 90
  // without one, the common card from 190 to 115.
  const Case cases[] = {
      {"star", true, true, false, 180},    {"star", false, false, true, 180},
      {"teacher", true, true, true, 190},  {"teacher", false, false, false, 90},
      {"teacher", false, true, true, 90},  {"common", true, false, true, 190},
      {"common", false, true, false, 115}, {"common", false, false, true, 115},
  };
  for (const auto& c : cases) {
    const std::string content = "请家长查看本周的学习安排。";
    // The optional fields are appended after the content's closing quote, each bringing its own
    // leading comma, so every combination stays valid JSON.
    const std::string info = R"({"title": "T", "expireTime": "截止 5月1日", "content": ")" +
                             content + "\"" + (c.named ? R"(, "teacherName": "王老师")" : "") +
                             (c.withBoard ? board : "") + "}";
    const std::string kind = c.kind;
    SCOPED_TRACE(kind + (c.link ? " linked " : " ") + info);
    const std::string url = c.link ? "http://h/notice" : "";
    // The shared checks go through the base type; the button is picked up from the concrete card
    // in each branch.
    std::shared_ptr<HomeworkBaseTableViewCell> cell;
    std::shared_ptr<ui::Button> button;
    if (kind == "star") {
      auto s = card<StarAwardsTableViewCell>(info, url, delegate);
      button = s->homeworkButton;
      cell = s;
    } else if (kind == "teacher") {
      auto t = card<TeacherInformedTableViewCell>(info, url, delegate);
      button = t->homeworkButton;
      cell = t;
    } else {
      auto m = card<HomeworkCommonViewCell>(info, url, delegate);
      button = m->homeworkButton;
      cell = m;
    }
    const double n = c.named ? 18 : 0;
    // Taken from the card itself, since the board's height is not worked out here. The next check
    // makes sure it is zero exactly when the notice has no board.
    const double d = cell->homeworkDescriptionView->frame().height();
    EXPECT_EQ(d > 0, c.withBoard);
    EXPECT_DOUBLE_EQ(cell->frame().height(), c.base + n + textHeight(content) + d);
    // The cell ends where its content view ends, so nothing is left below the card.
    EXPECT_EQ(cell->frame().height(), cell->viewContent->frame().maxY());
    EXPECT_TRUE(cell->watermarking->isHidden());
    // A star card keeps its button even with an empty link, because it opens a fixed page of its
    // own, as the next test shows. The line image is shown and hidden together with the button.
    const bool shown = kind == "star" || c.link;
    EXPECT_EQ(button->isHidden(), !shown);
    EXPECT_EQ(cell->lineImageView->isHidden(), !shown);
    if (kind == "star") {
      EXPECT_EQ(cell->viewContent->frame().minY(), 28);
      EXPECT_EQ(cell->headerView->labelMsgTag->text(), "星星奖励");
    } else if (kind == "teacher") {
      // Only the teacher card moves its content with the link: it starts at 38 with one and at 28
      // without.
      EXPECT_EQ(cell->viewContent->frame().minY(), c.link ? 38 : 28);
      if (!c.link) {
        // With the button gone, the card closes right under its inner content.
        EXPECT_EQ(cell->viewContent->frame().height(), cell->innerContentView->frame().maxY());
      }
      // The tag label has a different source per kind: fixed text on star cards, the notice's
      // expireTime here, its title on common cards.
      EXPECT_EQ(cell->headerView->labelMsgTag->text(), "截止 5月1日");
      EXPECT_EQ(cell->headerView->subjectLabel->text(), "通知");
      EXPECT_EQ(cell->headerView->subjectView->frame().width(), 50);
    } else {
      EXPECT_EQ(cell->viewContent->frame().minY(), 38);
      EXPECT_EQ(cell->headerView->labelMsgTag->text(), "T");
      EXPECT_EQ(cell->headerView->labelMsgTag->textAlignment(), ui::TextAlignment::Left);
      EXPECT_TRUE(cell->headerView->subjectView->isHidden());
    }
  }
}

TEST_F(NoticeCardsTest, ButtonsOpenTheirLinksAndLogTheirEvents) {
  const std::string info = R"({"homeworkType": "ENGLISH"})";

  // The link given here must not turn up in the result: a star card opens the reward page under
  // the web base.
  card<StarAwardsTableViewCell>(info, "http://ignored/", delegate)->homeworkButtonAction();
  auto teacher = card<TeacherInformedTableViewCell>(info, "http://h/notice?id=3", delegate);
  teacher->homeworkButtonAction();
  auto radio = card<HomeworkCommonViewCell>(info, "http://h/radio", delegate);
  // The type is set after the card is built and before the tap, so the button reads it when
  // tapped. The radio and common cards are the same class and differ only by this value.
  radio->homeworkDynamicType = "homework_recommend_radio";
  radio->homeworkButtonAction();
  auto common = card<HomeworkCommonViewCell>(info, "http://h/c?x=1", delegate, 7);
  common->homeworkDynamicType = "homework_common_template";
  common->homeworkButtonAction();

  EXPECT_EQ(delegate->urls,
            (std::vector<std::string>{StartupSettings::webBase() + "parentMobile/reward/starrank.vpage?currentMonth=0",
                                      "http://h/notice?id=3&sid=42", "http://h/radio&sid=42",
                                      "http://h/c?x=1&sid=7"}));
  // Four taps leave three labels, so not every tap logs one.
  EXPECT_EQ(labels(), (std::vector<std::string>{"star_click", "english_english_trecom_detail",
                                                "common_click"}));
}

}  // namespace
