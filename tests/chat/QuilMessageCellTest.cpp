// The message cells built from real client messages: subviews per body,
// card kind and side, content, row heights, taps and link hit tests, send
// status, link colours, voice state and the class-wide look values reaching
// a cell when it joins its table.

#include "chat/QuilBaseMessageCell.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chat/ChatStyle.h"
#include "chat/CustomMessageExt.h"
#include "chat/QuilBubbleView.h"
#include "chat/QuilMessageCellDelegate.h"
#include "chat/kit/QuilMessageModel.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/AppearanceStore.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/Window.h"
#include "tests/platform/uikit/UiFixture.h"

namespace {

using Ext = std::vector<std::pair<std::string, ns::Value>>;

// Starts from an empty dictionary, so an empty list gives an empty dictionary and not a null
// value. modelOf handles the empty case itself for that reason.
ns::Value extOf(const Ext& pairs) {
  ns::Value d = ns::Value::dict({});
  for (const auto& [k, v] : pairs)
    d.set(k, v);
  return d;
}

// Wraps a body in a message and the message in a model, which is what the cells take. The body may
// be null, and several tests pass null to get a message of no known kind.
std::shared_ptr<QuilMessageModel> modelOf(std::shared_ptr<QXMessageBody> body,
                                          bool sent,
                                          const Ext& ext = {}) {
  // An empty list becomes a default ns::Value, so the message looks like one sent without any
  // extension.
  auto m = QXMessage::initWithConversationID("1200040301", "parent1", "1200040301",
                                             std::move(body), ext.empty() ? ns::Value() : extOf(ext));
  // The side is set before the model is made, so whatever the model reads from the message at that
  // moment is already right.
  m->setDirection(sent ? QXMessageDirectionSend : QXMessageDirectionReceive);
  return QuilMessageModel::initWithMessage(m);
}

std::shared_ptr<QuilMessageModel> textModel(const std::string& text,
                                            bool sent,
                                            const Ext& ext = {}) {
  return modelOf(QXTextMessageBody::initWithText(text), sent, ext);
}

std::shared_ptr<QuilMessageModel> imageModel(bool sent, ui::Size thumb, const Ext& ext = {}) {
  // Its file is not on this device: the thumbnail set below is what shows.
  auto model = modelOf(QXImageMessageBody::initWithLocalPath("", "p.png"), sent, ext);
  // Size and picture are separate fields. Row height and bubble width are checked against the
  // size, so a test can drop the picture and keep the size, or give a size of {0, 0}.
  model->thumbnailImageSize = thumb;
  model->thumbnailImage = ui::Image::withColor(ui::Color::whiteColor(), thumb);
  return model;
}

// Records what the cell tells its screen.
class Recorder : public QuilMessageCellDelegate {
 public:
  // Calls are kept in the order they arrive, so one comparison checks which methods ran, how often
  // and in what sequence.
  std::vector<std::string> calls;
  void messageCellSelected(const std::shared_ptr<QuilMessageModel>&) override {
    calls.push_back("messageCellSelected");
  }
  // The spelling is the delegate interface's own, here and in avatarViewSelcted. With override, a
  // change on one side alone does not compile.
  void statusButtonSelcted(const std::shared_ptr<QuilMessageModel>&, QuilMessageCell&) override {
    calls.push_back("statusButtonSelcted");
  }
  void avatarViewSelcted(const std::shared_ptr<QuilMessageModel>&) override {
    calls.push_back("avatarViewSelcted");
  }
  // Records its argument too, so the tests can tell that the tapped link was reported and not
  // merely that some link was.
  void messageUrlSelected(const std::string& url) override {
    calls.push_back("messageUrlSelected " + url);
  }
  void praiseButtonSelected(const std::shared_ptr<QuilMessageModel>&) override {
    calls.push_back("praiseButtonSelected");
  }
  void commonButtonSelected(const std::shared_ptr<QuilMessageModel>&) override {
    calls.push_back("commonButtonSelected");
  }
  void customMessageCellSelected(const std::shared_ptr<QuilMessageModel>&) override {
    calls.push_back("customMessageCellSelected");
  }
};

// The colour expected on links in plain text bubbles.
const ui::Color kBlue = ui::Color::rgb(0, 0, 1);

}  // namespace

// Builds cells the way the chat does and reads back their subviews, frames and delegate calls.
// Most tests make a model with the helpers above and pass it to row(), which returns a cell that
// already has its look values and layout. Look values and the system version are process-wide, so
// the fixture restores both around each test.
class QuilMessageCellTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Look values are shared by the whole class of cells. Without this reset an avatar size of 40
    // set in one test would move the frames expected in another.
    ui::AppearanceStore::reset();
    // A plain view serves as the table, because a cell needs only a superview to join for its look
    // values to arrive. It belongs to no window, so row() has to run the layout by hand.
    table_ = ui::make<ui::View>(ui::Rect(0, 0, 375, 2000));
  }
  void TearDown() override {
    // Clears the system version that a test may have set. The system 7 test ends with "7.1" still
    // in place and relies on this.
    ov::device::setSystemVersionText(std::nullopt);
    ui::AppearanceStore::reset();
    UiTest::TearDown();
  }

  // A row as the chat screen makes it: built, given its model, then put in
  // the table at its full height and laid out.
  std::shared_ptr<QuilBaseMessageCell> row(const std::shared_ptr<QuilMessageModel>& model) {
    // The model is given twice: here it decides which subviews are built, and setModel below fills
    // them.
    auto cell = QuilBaseMessageCell::initWithStyle(
        ui::TableViewCell::Style::Default, QuilMessageCell::cellIdentifierWithModel(*model), model);
    cell->setModel(model);
    // Joining comes before layout because the class-wide look values replace the zero constraint
    // constants at this point. A layout made earlier would use a status width and a bubble limit
    // of 0.
    table_->addSubview(cell);
    // The height must come from the same model, since buttons and bubbles are placed against the
    // bottom of the row.
    cell->setFrame(ui::Rect(0, 0, 375, QuilBaseMessageCell::cellHeightWithModel(*model)));
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    return cell;
  }
  // A missing image gives "(none)", so a failed comparison prints something readable and no null
  // is dereferenced.
  static std::string imageName(const std::shared_ptr<ui::Image>& image) {
    return image ? image->name() : "(none)";
  }

  // Rows are added at the same origin and stay here until a test removes them, so later ones lie
  // over earlier ones.
  std::shared_ptr<ui::View> table_;
};

// Checks which subviews exist, whether or not they are visible. What the buttons say and whether
// they show is left to the next test.
TEST_F(QuilMessageCellTest, BuildsTheSubviewsOfItsBodyCardKindAndSide) {
  struct Case {
    const char* name;
    // A factory and not a finished model, so each model is made inside the loop just before its
    // row.
    std::function<std::shared_ptr<QuilMessageModel>()> model;
    std::function<bool(const QuilBubbleView&)> layout;  // the bubble's set-up
    const char* header;                                 // header image, "" for none
    const char* titleColor;
    const char* praiseColor;  // "" without a praise button
    bool commonButton;
  };
  // The inner lambda captures by value because it runs after this call has returned, when
  // references to kind and sent would be dead.
  auto card = [](const char* kind, bool sent) {
    return [=] { return textModel("内容", sent, {{CustomMessageExt::kUiTypeKey, kind}}); };
  };
  // Notice, radio, common and check cards share this set-up: the text sits in
  // notificationContentLabel, and the ordinary textLabel must not exist.
  auto noticeViews = [](const QuilBubbleView& b) {
    return b.notificationContentLabel && b.customDetailLabel && !b.textLabel;
  };
  // Two rules run through the table. A praise button exists on received radio, check and share
  // cards and is missing on the sent ones. A common button exists wherever the body is a text,
  // even for a hint or plain text, and is missing for image, voice, location and file bodies.
  const Case cases[] = {
      {"notify", card("type_notify", false), noticeViews, "head_bg_notify", "5E75AA", "", true},
      {"radio received", card("type_recommend_radio", false), noticeViews,
       "head_bg_radio_recommend", "E0A13D", "F48D55", true},
      {"radio sent", card("type_recommend_radio", true), noticeViews, "head_bg_radio_recommend",
       "E0A13D", "", true},
      {"common", card("type_common_template", false), noticeViews, "head_bg_common", "797F8F", "",
       true},
      {"check received", card("type_check_hw", false), noticeViews, "head_bg_check_hw", "3D9787",
       "3AC1AC", true},
      {"check sent", card("type_check_hw", true), noticeViews, "head_bg_check_hw", "3D9787", "",
       true},
      {"hint", card("type_hint_message", false),
       [](const QuilBubbleView& b) { return b.tipTextLabel && !b.customNameImageView; }, "", "",
       "", true},
      {"plain text", [] { return textModel("你好", true); },
       [](const QuilBubbleView& b) { return b.textLabel && !b.customNameImageView; }, "", "", "",
       true},
      {"share received",
       [] { return imageModel(false, {40, 40}, {{CustomMessageExt::kUiTypeKey, "type_share"}}); },
       [](const QuilBubbleView& b) { return b.shareContentLabel && !b.shareImageView; },
       "head_bg_share", "828BCB", "5B6BD9", false},
      {"share sent with photo",
       [] {
         // The photo view depends on this key: the received share card above lacks it and must
         // have no shareImageView.
         return imageModel(true, {40, 40},
                           {{CustomMessageExt::kUiTypeKey, "type_share"},
                            {CustomMessageExt::kImageShowKey, true}});
       },
       [](const QuilBubbleView& b) { return b.shareContentLabel && b.shareImageView; },
       "head_bg_share", "828BCB", "", false},
      {"image", [] { return imageModel(false, {40, 40}); },
       [](const QuilBubbleView& b) { return b.imageView && !b.shareContentLabel; }, "", "", "",
       false},
      {"voice", [] { return modelOf(QXVoiceMessageBody::initWithLocalPath("/none.mp3", "v"), false); },
       [](const QuilBubbleView& b) { return b.voiceImageView && b.voiceDurationLabel; }, "", "", "",
       false},
      {"location",
       [] { return modelOf(QXLocationMessageBody::initWithLatitude(31.2, 121.5, "上海"), true); },
       [](const QuilBubbleView& b) {
         return b.locationLabel && b.locationImageView &&
                b.locationImageView->image()->name() ==
                    "QuilUIResource.bundle/chat_location_preview";
       },
       "", "", "", false},
      {"file", [] { return modelOf(QXFileMessageBody::initWithLocalPath("/none.pdf", "a.pdf"), false); },
       [](const QuilBubbleView& b) { return b.fileNameLabel && b.fileSizeLabel; }, "", "", "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = row(c.model());
    const QuilBubbleView& b = *cell->bubbleView();
    EXPECT_TRUE(c.layout(b));
    // Tests the first character, so an empty header name skips the header checks for bubbles that
    // have no header.
    if (*c.header) {
      ASSERT_TRUE(b.customNameImageView);
      EXPECT_EQ(imageName(b.customNameImageView->image()), c.header);
      EXPECT_EQ(b.customNameLabel->textColor(), chat::hexColor(c.titleColor));
    }
    // The listed colour doubles as the flag for the button: "" means that no praise button may
    // exist.
    EXPECT_EQ(bool(cell->praiseButton()), *c.praiseColor != 0);
    if (cell->praiseButton()) {
      EXPECT_EQ(cell->praiseButton()->backgroundColor(), chat::hexColor(c.praiseColor));
      EXPECT_EQ(imageName(cell->praiseButton()->imageForState(ui::kControlStateNormal)),
                "zan_icon");
    }
    EXPECT_EQ(bool(cell->commonButton()), c.commonButton);
    if (cell->commonButton()) {
      EXPECT_EQ(cell->commonButton()->backgroundColor(), chat::hexColor("3AC1AC"));
    }
  }
}

// The UI kind picks the card, but the message kind, homework status, url and praise mark decide
// what it shows. The cases vary these one at a time where they can, so that a wrong title points
// to one key.
TEST_F(QuilMessageCellTest, FillsCardsByTheirEffectiveKind) {
  struct Case {
    const char* name;
    std::shared_ptr<QuilMessageModel> model;
    // An empty title stands for a button that is absent, hidden or without a title. These are not
    // told apart here.
    const char* praise;  // visible praise title, "" for hidden or absent
    const char* common;
    // Compared only when the bubble has a detail label. For a card without one the value has no
    // effect.
    bool detailHidden;
  };
  // The detail line needs a url on notice, radio and common cards, and an empty url counts as
  // none. Check cards differ: with status NEW the line shows without any url, and with
  // CHECK_FINISH it is hidden. The common button follows the message kind, so a plain text marked
  // MESSAGE_HOMEWORK gets "查看作业报告" although it is no card.
  const Case cases[] = {
      {"homework to send flowers",
       textModel("作业", false,
                 {{CustomMessageExt::kUiTypeKey, "type_check_hw"},
                  {CustomMessageExt::kTypeKey, "MESSAGE_HOMEWORK"},
                  {CustomMessageExt::kHomeworkStatusKey, "NEW"}}),
       "", "去送花", false},
      {"homework checked",
       textModel("作业", true,
                 {{CustomMessageExt::kUiTypeKey, "type_check_hw"},
                  {CustomMessageExt::kTypeKey, "MESSAGE_HOMEWORK"},
                  {CustomMessageExt::kHomeworkStatusKey, "CHECK_FINISH"}}),
       "", "查看作业报告", true},
      {"voice recommendation",
       textModel("推荐", false,
                 {{CustomMessageExt::kUiTypeKey, "type_recommend_radio"},
                  {CustomMessageExt::kTypeKey, "MESSAGE_RECOMMEND_RADIO"},
                  {CustomMessageExt::kUrlKey, "http://x/r"}}),
       "点赞", "", false},
      {"voice recommendation without url",
       textModel("推荐", false,
                 {{CustomMessageExt::kUiTypeKey, "type_recommend_radio"},
                  {CustomMessageExt::kTypeKey, "MESSAGE_RECOMMEND_RADIO"}}),
       "点赞", "", true},
      {"notice without url",
       textModel("通知", false, {{CustomMessageExt::kUiTypeKey, "type_notify"}}), "", "", true},
      {"notice with empty url",
       textModel("通知", false,
                 {{CustomMessageExt::kUiTypeKey, "type_notify"}, {CustomMessageExt::kUrlKey, ""}}),
       "", "", true},
      {"common card with url",
       textModel("通用", false,
                 {{CustomMessageExt::kUiTypeKey, "type_common_template"},
                  {CustomMessageExt::kTypeKey, "MESSAGE_COMMON"},
                  {CustomMessageExt::kUrlKey, "http://x/c"}}),
       "", "", false},
      {"plain text of the homework kind",
       textModel("作业来了", false, {{CustomMessageExt::kTypeKey, "MESSAGE_HOMEWORK"}}), "",
       "查看作业报告", false},
      {"share card",
       imageModel(false, {40, 40},
                  {{CustomMessageExt::kUiTypeKey, "type_share"},
                   {CustomMessageExt::kUrlKey, "http://x/s"}}),
       "给Ta点赞", "", false},
      // A praised card shows one button: the homework button where the card
      // has one (the done state would sit on it), else the done state.
      {"praised homework",
       textModel("作业", false,
                 {{CustomMessageExt::kUiTypeKey, "type_check_hw"},
                  {CustomMessageExt::kTypeKey, "MESSAGE_HOMEWORK"},
                  {CustomMessageExt::kHomeworkStatusKey, "NEW"},
                  {CustomMessageExt::kIsPraiseKey, true}}),
       "", "去送花", false},
      {"praised voice recommendation",
       textModel("推荐", false,
                 {{CustomMessageExt::kUiTypeKey, "type_recommend_radio"},
                  {CustomMessageExt::kTypeKey, "MESSAGE_RECOMMEND_RADIO"},
                  {CustomMessageExt::kUrlKey, "http://x/r"},
                  {CustomMessageExt::kIsPraiseKey, true}}),
       "已点赞", "", false},
      {"praised homework card without a message kind",
       textModel("作业", false,
                 {{CustomMessageExt::kUiTypeKey, "type_check_hw"},
                  {CustomMessageExt::kIsPraiseKey, true}}),
       "已点赞", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = row(c.model);
    // Folds a null button, a hidden one and a missing title into "", which lets one string
    // comparison cover them all.
    auto visibleTitle = [](const std::shared_ptr<ui::Button>& b) -> std::string {
      return b && !b->isHidden() ? b->currentTitle().value_or("") : "";
    };
    EXPECT_EQ(visibleTitle(cell->praiseButton()), c.praise);
    EXPECT_EQ(visibleTitle(cell->commonButton()), c.common);
    if (cell->bubbleView()->customDetailLabel) {
      EXPECT_EQ(cell->bubbleView()->customDetailLabel->isHidden(), c.detailHidden);
    }
  }

  // A card marked praised shows the done state.
  auto praised = row(imageModel(false, {40, 40},
                                {{CustomMessageExt::kUiTypeKey, "type_share"},
                                 {CustomMessageExt::kIsPraiseKey, true}}));
  const auto& button = praised->praiseButton();
  EXPECT_FALSE(button->isHidden());
  // Disabled as well as relabelled, so the done state takes no second tap.
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), "已点赞");
  EXPECT_EQ(imageName(button->currentImage()), "zan_icon_selected");
  EXPECT_EQ(button->currentTitleColor(), chat::hexColor("7A7F8E"));
  EXPECT_EQ(button->backgroundColor(), chat::hexColor("DAE0E6"));

  // The share thumbnail shows when the card asks for it.
  auto shown = imageModel(true, {40, 40},
                          {{CustomMessageExt::kUiTypeKey, "type_share"},
                           {CustomMessageExt::kImageShowKey, true},
                           {CustomMessageExt::kTitleKey, "我的作业"},
                           {CustomMessageExt::kContentKey, "内容"}});
  auto withPhoto = row(shown);
  // Compares the image objects themselves: the card must show the model's own thumbnail.
  EXPECT_EQ(withPhoto->bubbleView()->shareImageView->image(), shown->thumbnailImage);
  EXPECT_EQ(withPhoto->bubbleView()->customNameLabel->text(), "我的作业");
  EXPECT_EQ(withPhoto->bubbleView()->shareContentLabel->text(), "内容");
}

// The parts are stacked from the bottom of the row: a gap of 10, the button of 30, a gap of 5,
// then the bubble. The bubble therefore ends 45 above the row's lower edge, and a wrong row height
// would show up as a stretched or squeezed bubble.
TEST_F(QuilMessageCellTest, HomeworkButtonSitsUnderTheBubbleAtTheRowsRightEdge) {
  auto cell = row(textModel("今天的作业", false,
                            {{CustomMessageExt::kUiTypeKey, "type_check_hw"},
                             {CustomMessageExt::kTypeKey, "MESSAGE_HOMEWORK"},
                             {CustomMessageExt::kHomeworkStatusKey, "NEW"}}));
  const ui::Rect rowFrame = cell->contentView()->frame();
  const ui::Rect button = cell->commonButton()->frame();
  const ui::Rect bubble = cell->bubbleView()->frame();
  EXPECT_DOUBLE_EQ(button.maxY(), rowFrame.height() - 10);
  EXPECT_DOUBLE_EQ(button.height(), 30);
  // Three characters of 14 plus 20 make 62, so the width follows the title and is not fixed.
  EXPECT_DOUBLE_EQ(button.width(), 3 * 14 + 20);  // "去送花" at 14 pt + 20
  // The button is aligned to the bubble's right edge, so the card width checked below also decides
  // where the button ends.
  EXPECT_DOUBLE_EQ(button.maxX(), bubble.maxX());
  EXPECT_DOUBLE_EQ(bubble.maxY(), button.minY() - 5);
  EXPECT_DOUBLE_EQ(bubble.width(), QuilBubbleView::kCardWidth);

  // The praise button of a voice recommendation: title width + 40.
  auto radio = row(textModel("推荐", false,
                             {{CustomMessageExt::kUiTypeKey, "type_recommend_radio"},
                              {CustomMessageExt::kTypeKey, "MESSAGE_RECOMMEND_RADIO"}}));
  // Two characters of 14 plus 40 make 68. The margin is 20 wider than that of the homework button,
  // though both keep the same gap of 5 to the bubble.
  EXPECT_DOUBLE_EQ(radio->praiseButton()->frame().width(), 2 * 14 + 40);
  EXPECT_DOUBLE_EQ(radio->bubbleView()->frame().maxY(), radio->praiseButton()->frame().minY() - 5);
}

// Expected heights are written as sums, so each part can be matched to a rule: 16 for the bubble's
// own margins, then the text, then what the card adds. Row height is computed without a cell, so
// it has to agree with the layout that the other tests measure.
TEST_F(QuilMessageCellTest, RowHeightsFollowKindSideAndContent) {
  // 15 pt text: one line of "通知内容" is 18 high; h0 = 16; text width 225.
  const std::string text = "通知内容";
  // The extra keys are taken by value, because the kind is appended to them and the shared url
  // list must stay as it is.
  auto card = [&](const char* kind, bool sent, Ext more = {}) {
    more.push_back({CustomMessageExt::kUiTypeKey, kind});
    return textModel(text, sent, more);
  };
  const Ext url = {{CustomMessageExt::kUrlKey, "http://x/1"}};
  struct Case {
    const char* name;
    std::shared_ptr<QuilMessageModel> model;
    // This is the height from QuilMessageCell. The base cell adds its spacing and the name row,
    // which are checked after the loop.
    double height;  // without the name row
  };
  // A notice has a fixed 64 whatever its text, which the 60-character case proves. The other text
  // cards grow with their text. A visible detail line adds 16.7, so a check card loses it once the
  // homework status is CHECK_FINISH or CHECK_UNFINISH. A received radio card adds 38, the side
  // that has a praise button. A landscape picture takes 40, while portrait, square and unknown
  // sizes take 120.
  const Case cases[] = {
      {"notice", card("type_notify", false), 16 + 64},
      {"notice with url", card("type_notify", false, url), 16 + 64 + 16.7},
      {"long notice", textModel(std::string(60, 'x'), false, {{CustomMessageExt::kUiTypeKey, "type_notify"}}),
       16 + 64},
      {"radio sent", card("type_recommend_radio", true), 16 + 18 + 45.7},
      {"radio received", card("type_recommend_radio", false), 16 + 18 + 45.7 + 38},
      {"common", card("type_common_template", false), 16 + 18 + 29},
      {"common with url", card("type_common_template", false, url), 16 + 18 + 29 + 16.7},
      {"check", card("type_check_hw", false), 16 + 18 + 59 + 16.7},
      {"check finished", card("type_check_hw", false, {{CustomMessageExt::kHomeworkStatusKey, "CHECK_FINISH"}}),
       16 + 18 + 59},
      {"check unfinished", card("type_check_hw", false, {{CustomMessageExt::kHomeworkStatusKey, "CHECK_UNFINISH"}}),
       16 + 18 + 59},
      {"hint", card("type_hint_message", false), 16 + 17 - 10},  // 14 pt: 17 high
      {"plain", textModel(text, true), 16 + 18},
      // 20 wide characters: 15 to a line of 225.
      {"two lines", textModel("中文中文中文中文中文中文中文中文中文中文", true), 16 + 36},
      {"share sent", imageModel(true, {1, 1}, {{CustomMessageExt::kUiTypeKey, "type_share"}}), 16 + 64},
      {"share received with url",
       imageModel(false, {1, 1}, {{CustomMessageExt::kUiTypeKey, "type_share"}, url[0]}),
       16 + 99 + 16.7},
      {"landscape image", imageModel(false, {400, 200}), 16 + 40},
      {"portrait image", imageModel(false, {200, 400}), 16 + 120},
      {"square image", imageModel(false, {300, 300}), 16 + 120},
      {"image without size", imageModel(false, {0, 0}), 16 + 120},
      {"location", modelOf(QXLocationMessageBody::initWithLatitude(1, 2, "上海"), false), 16 + 95},
      {"voice", modelOf(QXVoiceMessageBody::initWithLocalPath("/none.mp3", "v"), false), 16 + 17},
      // "作业说明.pdf" at 13 pt is one 16-high line (at least 20); "0B" at 11 pt 13 (at least 15).
      {"file", modelOf(QXFileMessageBody::initWithLocalPath("/none.pdf", "作业说明.pdf"), false),
       16 + 20 + 15},
      {"no body", modelOf(nullptr, false), 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sums contain fractions such as 45.7 and 16.7, which doubles cannot hold exactly, so a
    // tiny difference is allowed.
    EXPECT_NEAR(QuilMessageCell::cellHeightWithModel(*c.model), c.height, 1e-9);
  }

  // Full rows: + 20, + 15 for the name of received rows; a hint has no name row.
  EXPECT_NEAR(QuilBaseMessageCell::cellHeightWithModel(*textModel(text, false)), 15 + 20 + 16 + 18,
              1e-9);
  // A received line of text comes to 69 and a sent one to 54. The hint is 23 high by itself, and
  // 20 makes 43, with nothing added for a name although it is a received message.
  EXPECT_NEAR(QuilBaseMessageCell::cellHeightWithModel(*textModel(text, true)), 20 + 16 + 18, 1e-9);
  EXPECT_NEAR(QuilBaseMessageCell::cellHeightWithModel(*card("type_hint_message", false)), 26 + 17,
              1e-9);

  // A received recommendation is 38 taller than a sent one, full rows too (minus the name).
  EXPECT_NEAR(QuilBaseMessageCell::cellHeightWithModel(*card("type_recommend_radio", false)) -
                  QuilBaseMessageCell::cellHeightWithModel(*card("type_recommend_radio", true)),
              38 + 15, 1e-9);

  // Heights are cached in the model: a praise mark later changes nothing.
  auto share = imageModel(false, {1, 1}, {{CustomMessageExt::kUiTypeKey, "type_share"}});
  // Stores the first result, which also fills the cache in the model.
  const double before = QuilBaseMessageCell::cellHeightWithModel(*share);
  // The mark changes the extension that the height was computed from, so only a stored height can
  // stay equal. Code that needs a new height has to use a new model.
  share->message->setExt(CustomMessageExt::withPraiseMark(share->message->ext()));
  EXPECT_EQ(QuilBaseMessageCell::cellHeightWithModel(*share), before);
}

TEST_F(QuilMessageCellTest, OnSystemSevenTextIsMeasuredWithin175) {
  // 12 wide characters: 180 at 15 pt fit in 225 but not in 175.
  const std::string text = "一二三四五六七八九十一二";
  // Each line makes a new model because the height is cached in it. Reusing one would return the
  // first result for each system version.
  EXPECT_EQ(QuilMessageCell::cellHeightWithModel(*textModel(text, true)), 16 + 18);
  ov::device::setSystemVersionText("7.0");
  // At 15 a character, 175 holds 11, so the twelfth wraps and the text needs two lines of 18.
  EXPECT_EQ(QuilMessageCell::cellHeightWithModel(*textModel(text, true)), 16 + 36);
  // The narrower limit belongs to "7.0" alone; a later 7.x version measures within 225 again.
  ov::device::setSystemVersionText("7.1");
  EXPECT_EQ(QuilMessageCell::cellHeightWithModel(*textModel(text, true)), 16 + 18);
}

TEST_F(QuilMessageCellTest, TapsReachTheDelegate) {
  auto recorder = std::make_shared<Recorder>();
  // Clears the record first, so each result holds the calls of one tap. It skips the recogniser
  // and passes a point in the text label's own coordinates.
  auto tapped = [&](const std::shared_ptr<QuilBaseMessageCell>& cell, ui::Point p) {
    recorder->calls.clear();
    cell->delegate = recorder;
    cell->bubbleViewTapAction(p);
    return recorder->calls;
  };
  using Calls = std::vector<std::string>;

  // "see http://a.com ok": the link is characters 4..15, 7.5 wide each.
  auto linked = row(textModel("see http://a.com ok", false));
  ASSERT_EQ(linked->urlMatches().size(), 1u);
  EXPECT_EQ(tapped(linked, {46, 5}), Calls{"messageUrlSelected http://a.com"});
  EXPECT_EQ(tapped(linked, {31, 5}), Calls{});  // the link's first character
  EXPECT_EQ(tapped(linked, {5, 5}), Calls{});   // elsewhere on a text with links
  EXPECT_EQ(tapped(linked, {-1, 5}), Calls{});  // outside the label

  // The recogniser finds the point in the text label.
  recorder->calls.clear();
  const auto& label = linked->bubbleView()->textLabel;
  // The recogniser is given a point outside the label's coordinates, so {46, 5} is converted first
  // and the cell has to convert it back to reach the same character.
  linked->bubbleTap()->fire(ui::GestureRecognizer::State::Ended,
                            label->convertPointToView({46, 5}, nullptr));
  EXPECT_EQ(recorder->calls, Calls{"messageUrlSelected http://a.com"});

  // Both calls are expected, in this order, for texts without a live link and for images. Voice
  // gives just the first, and a message without a body gives none.
  const Calls card{"messageCellSelected", "customMessageCellSelected"};
  // A web address typed into a card is no live link, so this tap counts as a tap on the card.
  EXPECT_EQ(tapped(row(textModel("看 http://a.com", false,
                                 {{CustomMessageExt::kUiTypeKey, "type_notify"}})),
                   {5, 5}),
            card);
  EXPECT_EQ(tapped(row(textModel("没有链接", false)), {5, 5}), card);
  EXPECT_EQ(tapped(row(imageModel(false, {40, 40})), {5, 5}), card);
  EXPECT_EQ(tapped(row(modelOf(QXVoiceMessageBody::initWithLocalPath("/none.mp3", "v"), true)),
                   {5, 5}),
            Calls{"messageCellSelected"});
  EXPECT_EQ(tapped(row(modelOf(nullptr, true)), {5, 5}), Calls{});

  auto failed = textModel("你好", true);
  // Set before the row is made, so that the cell is filled from a message that has already failed.
  failed->message->setStatus(QXMessageStatusFailed);
  auto cell = row(failed);
  cell->delegate = recorder;
  // This part does not go through tapped(), so the record left by the last tap has to be cleared
  // by hand.
  recorder->calls.clear();
  cell->avatarTap()->fire(ui::GestureRecognizer::State::Ended, {0, 0});
  cell->statusButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
  EXPECT_EQ(recorder->calls, (Calls{"avatarViewSelcted", "statusButtonSelcted"}));

  // The card buttons (each card in the list's first row in turn).
  auto homework = row(textModel("作业", false,
                                {{CustomMessageExt::kUiTypeKey, "type_check_hw"},
                                 {CustomMessageExt::kTypeKey, "MESSAGE_HOMEWORK"}}));
  homework->delegate = recorder;
  recorder->calls.clear();
  EXPECT_TRUE(ui::testing::tap(homework->commonButton()));
  // Rows share one place in the table, so this one is taken out before the next is put there and
  // tapped.
  homework->removeFromSuperview();
  auto radio = row(textModel("推荐", false,
                             {{CustomMessageExt::kUiTypeKey, "type_recommend_radio"},
                              {CustomMessageExt::kTypeKey, "MESSAGE_RECOMMEND_RADIO"}}));
  radio->delegate = recorder;
  EXPECT_TRUE(ui::testing::tap(radio->praiseButton()));
  // The record was not cleared between the two taps, so this checks both buttons and that neither
  // caused a second call.
  EXPECT_EQ(recorder->calls, (Calls{"commonButtonSelected", "praiseButtonSelected"}));

  // Without a delegate nothing happens.
  cell->delegate.reset();
  cell->bubbleViewTapAction({5, 5});
}

namespace {
// A cell that draws its own bubble for big emotions, through the hooks.
class EmotionCell : public QuilBaseMessageCell {
 public:
  using QuilBaseMessageCell::QuilBaseMessageCell;
  // Lists the hooks in the order they ran, which the test compares as a whole.
  std::vector<std::string> hooks;
  // Decides from the model's extension alone whether the subclass draws the bubble, so the same
  // cell class can still show ordinary messages.
  bool isCustomBubbleView(const QuilMessageModel& model) const override {
    return model.ext()[CustomMessageExt::kIsBigExpressionKey].boolValue();
  }
  void setCustomBubbleView(const std::shared_ptr<QuilMessageModel>&) override {
    hooks.push_back("setCustomBubbleView");
  }
  void setCustomModel(const std::shared_ptr<QuilMessageModel>&) override {
    hooks.push_back("setCustomModel");
  }
  // Only the left margin is recorded, cut to an integer, which is enough to tell a received cell
  // (15) from a sent one (10) or from one whose margin has not arrived (0).
  void updateCustomBubbleViewMargin(const ui::EdgeInsets& margin,
                                    const std::shared_ptr<QuilMessageModel>&) override {
    hooks.push_back("updateCustomBubbleViewMargin " + std::to_string(int(margin.left)));
  }
};
}  // namespace

TEST_F(QuilMessageCellTest, ACustomBubbleIsLeftToTheSubclassHooks) {
  auto model = textModel("[微笑]", false, {{CustomMessageExt::kIsBigExpressionKey, true}});
  // Built through create because a virtual call made in a base constructor would not reach the
  // overrides of EmotionCell.
  auto cell = QuilMessageCell::create<EmotionCell>(ui::TableViewCell::Style::Default, "emotion",
                                                   model);
  cell->setModel(model);
  // The margin starts empty and becomes 15 on joining the table, so a margin hook run earlier
  // would leave a different number in the list.
  table_->addSubview(cell);
  EXPECT_EQ(cell->hooks, (std::vector<std::string>{"setCustomBubbleView", "setCustomModel",
                                                   "updateCustomBubbleViewMargin 15"}));
  EXPECT_FALSE(cell->bubbleView()->textLabel);  // no kit layout was set up
  auto recorder = std::make_shared<Recorder>();
  cell->delegate = recorder;
  cell->bubbleViewTapAction({1, 1});
  // An ordinary text without links also reports customMessageCellSelected. A custom bubble reports
  // the plain selection alone.
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"messageCellSelected"});
}

// Pins the rule used by link taps, without building a cell.
TEST_F(QuilMessageCellTest, LinkIndexIsStrictlyInside) {
  const ui::Range link{4, 12};
  // The range starts at 4 and has 12 characters, so 16 is the first index after it. Both 4 and 16
  // are refused and 5 to 15 accepted. kNoIndex, for a point on no character, must be refused too.
  const std::pair<int64_t, bool> cases[] = {{3, false}, {4, false}, {5, true},
                                            {15, true}, {16, false}, {QuilMessageCell::kNoIndex, false}};
  for (auto [index, inside] : cases)
    EXPECT_EQ(QuilMessageCell::isIndexInRange(index, link), inside) << index;
}

// At most one of the three marks shows at a time: the button for pending or failed, the spinner
// while delivering, and the read mark after a success that was acknowledged. A success not yet
// read shows nothing.
TEST_F(QuilMessageCellTest, SentMessagesShowTheirSendStatus) {
  struct Case {
    int32_t status;
    bool read;
    bool statusButton, activity, spinning, hasRead;
  };
  const Case cases[] = {
      {QXMessageStatusPending, false, true, false, false, false},
      {QXMessageStatusDelivering, false, false, true, true, false},
      {QXMessageStatusSucceeded, false, false, false, false, false},
      {QXMessageStatusSucceeded, true, false, false, false, true},
      {QXMessageStatusFailed, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.status << " read " << c.read);
    auto model = textModel("你好", true);
    // Both values are set before row(), since the cell takes its state from the message when it is
    // given the model and laid out.
    model->message->setStatus(c.status);
    model->message->setIsReadAcked(c.read);
    auto cell = row(model);
    EXPECT_EQ(!cell->statusButton()->isHidden(), c.statusButton);
    EXPECT_EQ(!cell->activity()->isHidden(), c.activity);
    // Checked apart from visibility, because a hidden spinner could still be running.
    EXPECT_EQ(cell->activity()->isAnimating(), c.spinning);
    EXPECT_EQ(!cell->hasRead()->isHidden(), c.hasRead);
    if (c.statusButton) {  // 10 to the left of the bubble
      EXPECT_DOUBLE_EQ(cell->statusButton()->frame().maxX(),
                       cell->bubbleView()->frame().minX() - 10);
    }
  }
  // Received messages show none of it.
  auto received = textModel("你好", false);
  // Failed would show the button on a sent message, so the side alone must keep it hidden here.
  received->message->setStatus(QXMessageStatusFailed);
  auto cell = row(received);
  EXPECT_TRUE(cell->statusButton()->isHidden());
  EXPECT_TRUE(cell->activity()->isHidden());
}

TEST_F(QuilMessageCellTest, SidesAndHintsPlaceAvatarNameAndBubble) {
  // Set before any row is made, because a cell takes these values when it joins the table. A
  // radius of half the size makes the avatar round.
  QuilBaseMessageCell::appearance().setAvatarSize(40);
  QuilBaseMessageCell::appearance().setAvatarCornerRadius(20);
  auto recv = textModel("你好", false);
  recv->nickname = "王老师";
  auto r = row(recv);
  EXPECT_EQ(r->nameLabel()->text(), "王老师");
  EXPECT_EQ(r->avatarView()->frame(), ui::Rect(10, 4, 40, 40));
  EXPECT_DOUBLE_EQ(r->avatarView()->layer().cornerRadius, 20);
  EXPECT_DOUBLE_EQ(r->nameLabel()->frame().height(), 15);
  // The name row of 15 and a gap of 2 put the bubble at 17. Across, margin 10, avatar 40 and gap
  // 10 put it at 60.
  EXPECT_DOUBLE_EQ(r->bubbleView()->frame().minY(), 15 + 2);
  EXPECT_DOUBLE_EQ(r->bubbleView()->frame().minX(), 10 + 40 + 10);

  auto s = row(textModel("你好", true));
  // The sent side mirrors the row: the avatar starts at 325 and the bubble ends at 315. Without a
  // name row both begin at the very top.
  EXPECT_EQ(s->avatarView()->frame(), ui::Rect(375 - 10 - 40, 0, 40, 40));
  EXPECT_DOUBLE_EQ(s->bubbleView()->frame().minY(), 0);
  EXPECT_DOUBLE_EQ(s->bubbleView()->frame().maxX(), 375 - 10 - 40 - 10);

  auto hintModel = textModel("张三给作业点了赞", false,
                             {{CustomMessageExt::kUiTypeKey, "type_hint_message"}});
  auto h = row(hintModel);
  const double rowHeight = QuilBaseMessageCell::cellHeightWithModel(*hintModel);
  const ui::Rect bubble = h->bubbleView()->frame();
  EXPECT_TRUE(h->avatarView()->isHidden());
  EXPECT_TRUE(h->nameLabel()->isHidden());
  EXPECT_DOUBLE_EQ(bubble.minY(), 5);
  // One line of hint makes a row of 43, so the bubble runs from 5 to 33.
  EXPECT_DOUBLE_EQ(bubble.maxY(), rowHeight - 10);  // inside its row
  EXPECT_DOUBLE_EQ(bubble.minX() + bubble.width() / 2, 375 / 2.0);
  // The hint keeps its own width limit when the class-wide 250 arrives.
  EXPECT_DOUBLE_EQ(h->bubbleMaxWidthConstraint()->constant(), 375 - 20);
  EXPECT_EQ(h->bubbleView()->tipTextLabel->textColor(), chat::hexColor("7A7F8E"));
}

// Does not use row(), because the state between building the cell and joining the table has to be
// seen.
TEST_F(QuilMessageCellTest, LookValuesReplaceTheConstraintsOnceTheCellJoinsATable) {
  auto model = textModel("你好", false);
  auto cell = QuilBaseMessageCell::initWithStyle(ui::TableViewCell::Style::Default, "id", model);
  cell->setModel(model);
  // Built: nothing has arrived yet.
  EXPECT_EQ(cell->statusWidthConstraint()->constant(), 0);
  // The constraints exist from the start with a constant of 0, so a layout before joining would
  // squeeze the bubble to nothing.
  EXPECT_EQ(cell->bubbleMaxWidthConstraint()->constant(), 0);
  EXPECT_EQ(cell->bubbleView()->margin(), ui::EdgeInsets{});

  // Set after the cell was built and still expected below, which shows that values are read on
  // joining and not on construction.
  QuilBaseMessageCell::appearance().setTipMessageTextColor(ui::Color::grayColor());
  table_->addSubview(cell);
  EXPECT_EQ(cell->statusWidthConstraint()->constant(), 20);
  EXPECT_EQ(cell->activtiyWidthConstraint()->constant(), 20);
  EXPECT_EQ(cell->bubbleMaxWidthConstraint()->constant(), 250);
  EXPECT_EQ(cell->avatarWidthConstraint()->constant(), 30);
  EXPECT_EQ(cell->nameHeightConstraint()->constant(), 15);
  EXPECT_EQ(cell->bubbleMargin(), (ui::EdgeInsets{8, 15, 8, 10}));
  // The cell and its bubble each hold the margin, so the new value has to be passed on to the
  // bubble as well. The order is top, left, bottom, right.
  EXPECT_EQ(cell->bubbleView()->margin(), (ui::EdgeInsets{8, 15, 8, 10}));
  EXPECT_EQ(cell->tipMessageTextColor(), ui::Color::grayColor());
  // Each record was replaced, not added beside the old one.
  size_t widths = 0;
  // Counts the width constraints of the status button. If the old one had stayed, widths of 0 and
  // 20 would contradict each other.
  for (const auto& c : cell->contentView()->constraints())
    widths += c->firstItem() == cell->statusButton().get() &&
              c->firstAttribute() == ui::LayoutAttribute::Width;
  EXPECT_EQ(widths, 1u);

  // A sent cell takes the right margin; its name row is 0 high.
  auto sent = row(textModel("你好", true));
  // The sides are swapped compared with a received cell: 15 is on the right here, on the side
  // facing the avatar.
  EXPECT_EQ(sent->bubbleView()->margin(), (ui::EdgeInsets{8, 10, 8, 15}));
  // Matches the row heights, where the 15 for the name is added for received messages and not for
  // sent ones.
  EXPECT_EQ(sent->nameHeightConstraint()->constant(), 0);
}

// Looks at single characters of the shown text, since colour and underline are set per range and
// not on the whole label.
TEST_F(QuilMessageCellTest, PlainTextLinksAreBlueAndUnderlinedCardsNever) {
  auto plain = row(textModel("看 www.a.com 吧", false));
  const auto& label = plain->bubbleView()->textLabel;
  ASSERT_TRUE(label->attributedText());
  // The link begins at character 2, so 3 lies inside it and 0, checked below, lies outside.
  const auto link = label->attributedText()->attributesAt(3);
  EXPECT_EQ(link.foregroundColor, kBlue);
  EXPECT_EQ(link.underline, true);
  EXPECT_FALSE(label->attributedText()->attributesAt(0).underline);
  EXPECT_EQ(plain->urlMatches().front().url, "http://www.a.com");

  auto notice = row(textModel("看 www.a.com 吧", false, {{CustomMessageExt::kUiTypeKey, "type_notify"}}));
  const auto& body = notice->bubbleView()->notificationContentLabel;
  ASSERT_TRUE(body->attributedText());
  EXPECT_FALSE(body->attributedText()->attributesAt(3).underline);
  // A card must have no matches at all. One left in the list would make part of the card open a
  // link.
  EXPECT_TRUE(notice->urlMatches().empty());

  // A face code before the link becomes one image: colour and tap still
  // land on the link.
  auto recorder = std::make_shared<Recorder>();
  auto faced = row(textModel("[微笑]http://a.com", false));
  const auto& shown = *faced->bubbleView()->textLabel->attributedText();
  EXPECT_EQ(shown.attributesAt(1).foregroundColor, kBlue);
  // Typed, the code is 4 characters long and the link starts at 4. Shown, the code is a single
  // image and the link starts at 1. Ranges must count in the shown text, or colour and taps would
  // land 3 characters too far right.
  EXPECT_EQ(faced->urlMatches().front().range, (ui::Range{1, 12}));
  faced->delegate = recorder;
  // The image is 15 wide and three characters take 22.5, so 38.5 falls on index 4, which is
  // strictly inside the range 1 to 12.
  faced->bubbleViewTapAction({15 + 7.5 * 3 + 1, 5});  // on the link's fourth character
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"messageUrlSelected http://a.com"});
}

// Background, text colour and live links all depend on whether the UI kind counts as one, so the
// test checks them together for each value.
TEST_F(QuilMessageCellTest, OnlyALegalUiKindDrawsATextAsACard) {
  const ui::Color recvColor = ui::Color::rgb(0.2, 0.3, 0.4);
  auto look = QuilBaseMessageCell::appearance();
  look.setRecvMessageTextColor(recvColor);
  // Stretchable, as the chat sets them: the bubble takes its content's size.
  const auto plainBg =
      ui::Image::named("chat_receiver_bg_new")->stretchableImageWithLeftCapWidth(22, 35);
  const auto cardBg =
      ui::Image::named("chat_noti_receiver_bg")->stretchableImageWithLeftCapWidth(22, 35);
  // Two different images, one for plain bubbles and one for cards, make the background tell which
  // way the cell decided.
  look.setRecvBubbleBackgroundImage(plainBg);
  look.setRecvCustomBubbleBackgroundImage(cardBg);
  struct Case {
    const char* name;
    // Absent and null are different cases: nullopt leaves the key out, while a null value is
    // stored under it.
    std::optional<ns::Value> kind;  // nullopt: no key
    bool card;
  };
  // "(null)" and "<null>" are the texts Foundation prints for nil and NSNull. They arrive as
  // ordinary strings and still must count as no kind.
  const Case cases[] = {
      {"no key", std::nullopt, false},
      {"null", ns::Value::null(), false},
      {"empty", ns::Value(""), false},
      {"(null)", ns::Value("(null)"), false},
      {"<null>", ns::Value("<null>"), false},
      {"common card", ns::Value("type_common_template"), true},
  };
  auto recorder = std::make_shared<Recorder>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ext ext;
    if (c.kind)
      ext.push_back({CustomMessageExt::kUiTypeKey, *c.kind});
    auto cell = row(textModel("see http://a.com ok", false, ext));
    QuilBubbleView& b = *cell->bubbleView();
    EXPECT_EQ(b.backgroundImageView()->image(), c.card ? cardBg : plainBg);
    // Cards end here: they may have no live link, and the checks below are about plain text.
    if (c.card) {
      EXPECT_TRUE(cell->urlMatches().empty());
      continue;
    }
    // Plain text: its colour, the link blue and underlined, and tappable.
    ASSERT_TRUE(b.textLabel);
    EXPECT_EQ(b.textLabel->textColor(), recvColor);
    ASSERT_EQ(cell->urlMatches().size(), 1u);
    // Character 5 lies inside the link, which runs from 4 to 15.
    const auto link = b.textLabel->attributedText()->attributesAt(5);
    EXPECT_EQ(link.foregroundColor, kBlue);
    EXPECT_EQ(link.underline, true);
    recorder->calls.clear();
    cell->delegate = recorder;
    cell->bubbleTap()->fire(ui::GestureRecognizer::State::Ended,
                            b.textLabel->convertPointToView({46, 5}, nullptr));
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"messageUrlSelected http://a.com"});
  }
}

// The limit follows the shape of the picture: 85 for portrait, 105 for landscape, 145 for square.
// A size of {0, 0} has equal sides but gets 105, so an unknown size must be told apart before the
// sides are compared.
TEST_F(QuilMessageCellTest, ImageBubblesNarrowToTheirPicture) {
  const std::pair<ui::Size, double> cases[] = {
      {{300, 600}, 85}, {{600, 300}, 105}, {{0, 0}, 105}, {{100, 100}, 145}};
  for (auto [size, limit] : cases) {
    auto cell = row(imageModel(false, size));
    ASSERT_TRUE(cell->bubbleWithImageConstraint());
    EXPECT_DOUBLE_EQ(cell->bubbleWithImageConstraint()->constant(), limit);
    // The constant is an upper limit, so the laid-out bubble may be narrower. The small margin
    // absorbs rounding in the layout.
    EXPECT_LE(cell->bubbleView()->frame().width(), limit + 1e-9);
  }
  // A picture that is not there yet shows the failure image while it loads.
  auto pending = imageModel(false, {10, 10});
  // Takes away the picture but keeps its size, as when the row is shown before the download has
  // ended.
  pending->thumbnailImage = nullptr;
  pending->failImageName = "imageDownloadFail";
  auto cell = row(pending);
  EXPECT_EQ(imageName(cell->bubbleView()->imageView->image()), "imageDownloadFail");
}

TEST_F(QuilMessageCellTest, VoiceBubblesShowPlayedAndPlayingState) {
  const std::vector<std::shared_ptr<ui::Image>> frames{ui::Image::named("f0"),
                                                       ui::Image::named("f1")};
  // Has to be set before row(), as the frames reach the bubble with the other look values.
  QuilBaseMessageCell::appearance().setRecvMessageVoiceAnimationImages(frames);
  auto model = modelOf(QXVoiceMessageBody::initWithLocalPath("/none.mp3", "v"), false);
  model->mediaDuration = 7.9;
  auto cell = row(model);
  const QuilBubbleView& b = *cell->bubbleView();
  // 7.9 seconds shows as 7: the fraction is dropped, not rounded.
  EXPECT_EQ(b.voiceDurationLabel->text(), "7''");
  EXPECT_EQ(imageName(b.voiceImageView->image()), "chat_receiver_audio_playing_full");
  EXPECT_EQ(b.voiceImageView->animationImages(), frames);
  // Despite its name the view marks a message that has not been played, so it is visible now and
  // hidden once isMediaPlayed is set.
  EXPECT_FALSE(b.isReadView->isHidden());  // not played yet
  EXPECT_FALSE(b.voiceImageView->isAnimating());

  // The model is changed in place without a new setModel. The cell picks the state up in its next
  // layout pass, so whoever changes these flags must ask for one.
  model->isMediaPlaying = true;
  model->isMediaPlayed = true;
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_TRUE(b.isReadView->isHidden());
  EXPECT_TRUE(b.voiceImageView->isAnimating());
}

// Covers models that do not fit the cell. Where nothing is compared, reaching the end without a
// crash is the whole check.
TEST_F(QuilMessageCellTest, OtherBodyKindsAndForeignModelsNeverCrash) {
  auto none = modelOf(nullptr, true);
  EXPECT_EQ(QuilMessageCell::cellIdentifierWithModel(*none), "");
  auto cell = row(none);
  EXPECT_FALSE(cell->commonButton());
  // The row keeps its spacing of 20 and the inner 16 although there is nothing to show.
  EXPECT_EQ(QuilBaseMessageCell::cellHeightWithModel(*none), 20 + 16);

  // Identifiers by body kind and side.
  EXPECT_EQ(QuilMessageCell::cellIdentifierWithModel(*textModel("a", true)),
            "QuilMessageCellSendText");
  EXPECT_EQ(QuilMessageCell::cellIdentifierWithModel(*imageModel(false, {1, 1})),
            "QuilMessageCellRecvImage");

  // A text cell given an image model, and a card cell given a plain text.
  auto text = row(textModel("a", false));
  // The subviews were built for a text, so the cell must cope with an image model for which it has
  // no image view.
  text->setModel(imageModel(false, {10, 10}));
  text->setNeedsLayout();
  text->layoutIfNeeded();
  auto share = row(imageModel(false, {1, 1}, {{CustomMessageExt::kUiTypeKey, "type_share"}}));
  share->setModel(textModel("plain", false));
  // Clears the model, and the layout and tap that follow must work without one.
  share->setModel(nullptr);
  share->setNeedsLayout();
  share->layoutIfNeeded();
  share->bubbleViewTapAction({1, 1});
}

// Rows in a shown window get their layout from the platform alone: every
// bubble kind has a size its contents fit in, and a row given a longer text
// lays out again at the end of the turn.
TEST_F(QuilMessageCellTest, ShownRowsAreLaidOutByThePlatformAndFollowANewText) {
  // Unlike table_, this is a real window on screen, so layout runs in the main loop and no call to
  // layoutIfNeeded is needed.
  auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
  window->makeKeyAndVisible();
  auto place = [&](const std::shared_ptr<QuilMessageModel>& model) {
    auto cell = QuilBaseMessageCell::initWithStyle(
        ui::TableViewCell::Style::Default, QuilMessageCell::cellIdentifierWithModel(*model), model);
    cell->setModel(model);
    cell->setFrame(ui::Rect(0, 0, 375, QuilBaseMessageCell::cellHeightWithModel(*model)));
    window->addSubview(cell);
    // Lets the pending layout run. Frames read before this would still be those from before the
    // pass.
    dispatch::RunLoop::main().drain();
    return cell;
  };
  auto voice = modelOf(QXVoiceMessageBody::initWithLocalPath("/none.mp3", "v"), false);
  voice->mediaDuration = 12;
  struct Case {
    const char* kind;
    std::shared_ptr<QuilMessageModel> model;
    // Picks the label that carries the text of each kind, so one loop can check them all.
    std::function<std::shared_ptr<ui::Label>(const QuilBubbleView&)> label;
  };
  const std::vector<Case> cases = {
      {"text", textModel("早上好", false), [](const QuilBubbleView& b) { return b.textLabel; }},
      {"voice", voice, [](const QuilBubbleView& b) { return b.voiceDurationLabel; }},
      {"file", modelOf(QXFileMessageBody::initWithLocalPath("/none.pdf", "schedule.pdf"), false),
       [](const QuilBubbleView& b) { return b.fileNameLabel; }},
      {"location", modelOf(QXLocationMessageBody::initWithLatitude(1, 2, "海淀实验小学"), false),
       [](const QuilBubbleView& b) { return b.locationLabel; }},
  };
  for (const auto& c : cases) {
    auto cell = place(c.model);
    const auto& bubble = *cell->bubbleView();
    auto label = c.label(bubble);
    ASSERT_TRUE(label) << c.kind;
    // The label may sit inside other views, so its bounds are converted to the bubble's
    // coordinates before they are compared with the bubble's width.
    const ui::Rect inBubble = label->convertRectToView(label->bounds(), &bubble);
    EXPECT_GT(bubble.frame().width(), 0) << c.kind;
    EXPECT_GT(bubble.frame().height(), 0) << c.kind;
    EXPECT_GT(inBubble.width(), 0) << c.kind;
    EXPECT_GT(inBubble.height(), 0) << c.kind;
    EXPECT_LE(inBubble.maxX(), bubble.bounds().width() + 1e-9) << c.kind;
    // The next row goes to the same place in the window.
    cell->removeFromSuperview();
  }

  auto cell = place(textModel("好", false));
  // A copy, because the cell is laid out again below and its frame changes.
  const ui::Rect shortText = cell->bubbleView()->frame();
  // At 15 a character a line of 225 holds 15, so this text wraps and the bubble has to grow in
  // height as well as in width.
  auto longer = textModel("明天上午八点前到校，请带好作业本和语文书，谢谢各位家长配合", false);
  cell->setModel(longer);
  // The row height belongs to the model, so whoever gives a cell a new model must also set the new
  // height. No layout is asked for here: the change itself has to bring it about.
  cell->setFrame(ui::Rect(0, 0, 375, QuilBaseMessageCell::cellHeightWithModel(*longer)));
  dispatch::RunLoop::main().drain();
  EXPECT_GT(cell->bubbleView()->frame().width(), shortText.width());
  EXPECT_GT(cell->bubbleView()->frame().height(), shortText.height());
  EXPECT_EQ(cell->bubbleView()->textLabel->text(), longer->text);
}
