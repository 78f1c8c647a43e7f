// The card kinds of class-group messages: the two kind rules, the reader
// decisions (row, list title, tap, card page, praise vote) and the writers.

#include "chat/CustomMessageExt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/GlobalUtils.h"
#include "feed/HomeworkIds.h"
#include "tests/app/AppFrameFixture.h"

namespace {

using Ext = CustomMessageExt;
using ns::Value;

constexpr int64_t kChild = 30001;
constexpr const char* kGroup = "1200040301";

Value ext(std::initializer_list<Value::Entry> entries) {
  return Value::dict(entries);
}

TEST(CustomMessageExtTest, KindRules) {
  struct Case {
    Value ext;
    std::string ui, effective;
    Ext::Row row;
  };
  const std::vector<Case> cases{
      {Value(), "", "", Ext::Row::Message},
      {ext({{"ov_message_type", "MESSAGE_HOMEWORK"}, {"ov_message_ui_type", "type_check_hw"}}),
       "type_check_hw", "MESSAGE_HOMEWORK", Ext::Row::Message},
      // The UI kind alone: it is the effective kind too.
      {ext({{"ov_message_ui_type", "type_check_hw"}}), "type_check_hw", "type_check_hw",
       Ext::Row::Message},
      // "(null)", "<null>", "" and null message kinds count as absent.
      {ext({{"ov_message_type", "(null)"}, {"ov_message_ui_type", "type_notify"}}), "type_notify",
       "type_notify", Ext::Row::Message},
      {ext({{"ov_message_type", "<null>"}, {"ov_message_ui_type", "type_share"}}), "type_share",
       "type_share", Ext::Row::Message},
      {ext({{"ov_message_type", ""}, {"ov_message_ui_type", "type_notify"}}), "type_notify",
       "type_notify", Ext::Row::Message},
      {ext({{"ov_message_type", Value::null()}, {"ov_message_ui_type", Value::null()}}), "", "",
       Ext::Row::Message},
      // The message kind alone: no UI kind, the base cell.
      {ext({{"ov_message_type", "MESSAGE_NOTIFY"}}), "", "MESSAGE_NOTIFY", Ext::Row::Message},
      // An unknown UI kind hides the row, whatever the message kind; an
      // unknown UI kind that is not a legal text does not.
      {ext({{"ov_message_ui_type", "type_vote"}, {"ov_message_type", "MESSAGE_NOTIFY"}}),
       "type_vote", "MESSAGE_NOTIFY", Ext::Row::Hidden},
      {ext({{"ov_message_ui_type", "Type_Notify"}}), "Type_Notify", "Type_Notify",
       Ext::Row::Hidden},
      {ext({{"ov_message_ui_type", "(null)"}}), "(null)", "(null)", Ext::Row::Message},
      // A big emotion (any value of its key) wins over everything.
      {ext({{"qx_is_big_expression", false}, {"ov_message_ui_type", "type_vote"}}), "type_vote",
       "type_vote", Ext::Row::BigEmotion},
      {ext({{"qx_is_big_expression", Value::null()}, {"qx_expression_id", "qx1001"}}), "", "",
       Ext::Row::BigEmotion},
      {ext({{"qx_expression_id", "e1"}}), "", "", Ext::Row::Message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext.description());
    EXPECT_EQ(Ext::uiKind(c.ext), c.ui);
    EXPECT_EQ(Ext::effectiveKind(c.ext), c.effective);
    EXPECT_EQ(Ext::row(c.ext), c.row);
  }
  for (const char* known : {"type_check_hw", "type_notify", "type_recommend_radio",
                            "type_common_template", "type_hint_message", "type_share"})
    EXPECT_TRUE(Ext::isKnownUiKind(known)) << known;
  EXPECT_FALSE(Ext::isKnownUiKind(""));
  EXPECT_FALSE(Ext::isKnownUiKind("type_share "));
}

TEST(CustomMessageExtTest, ListTitlesAndTaps) {
  struct Case {
    Value ext;
    bool image;
    std::optional<std::string> title;
    bool opens;
  };
  const std::vector<Case> cases{
      {ext({{"ov_message_type", "MESSAGE_HOMEWORK"}}), false, "[在线作业]", true},
      {ext({{"ov_message_type", "MESSAGE_NOTIFY"}}), false, "[老师通知]", true},
      {ext({{"ov_message_ui_type", "type_notify"}}), false, "[老师通知]", true},
      {ext({{"ov_message_type", "MESSAGE_RECOMMEND_RADIO"}}), false, "[语音推荐]", true},
      {ext({{"ov_message_type", "MESSAGE_COMMON"}}), false, std::nullopt, true},
      // UI kinds other than the notice's are not message kinds here.
      {ext({{"ov_message_ui_type", "type_check_hw"}}), false, std::nullopt, false},
      {ext({{"ov_message_ui_type", "type_recommend_radio"}}), false, std::nullopt, false},
      {ext({{"ov_message_ui_type", "type_common_template"}}), false, std::nullopt, false},
      {ext({{"ov_message_type", "MESSAGE_PRAISE"}}), false, std::nullopt, false},
      {Value(), false, std::nullopt, false},
      // A text card with a share kind is no share; an image is only one.
      {ext({{"ov_message_type", "MESSAGE_SHARE"}}), false, std::nullopt, false},
      {ext({{"ov_message_type", "MESSAGE_SHARE"}}), true, "[作业共享]", true},
      {ext({{"ov_message_ui_type", "type_share"}}), true, "[作业共享]", true},
      {ext({{"ov_message_type", "MESSAGE_HOMEWORK"}}), true, std::nullopt, false},
      {Value(), true, std::nullopt, false},
      // The message kind decides over the UI kind.
      {ext({{"ov_message_type", "MESSAGE_COMMON"}, {"ov_message_ui_type", "type_notify"}}), false,
       std::nullopt, true},
      {ext({{"ov_message_type", "message_homework"}}), false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext.description() + (c.image ? " image" : " text"));
    EXPECT_EQ(Ext::listTitle(c.ext, c.image), c.title);
    EXPECT_EQ(Ext::opensOnTap(c.ext, c.image), c.opens);
  }
}

TEST(CustomMessageExtTest, CardPages) {
  using Kind = Ext::CardTarget::Kind;
  const std::string url = "https://www.orvanta.com/p?id=1";
  struct Case {
    Value ext;
    Kind kind;
    std::string url;
  };
  const std::vector<Case> cases{
      {ext({{"ov_message_type", "MESSAGE_NOTIFY"}, {"ov_message_url", url}}), Kind::Page,
       url + "&sid=30001"},
      {ext({{"ov_message_type", "MESSAGE_HOMEWORK"}, {"ov_message_url", url}}), Kind::Page,
       url + "&sid=30001"},
      {ext({{"ov_message_type", "MESSAGE_SHARE"}, {"ov_message_url", url}}), Kind::Page,
       url + "&sid=30001&quil_lon_group_id=1200040301"},
      {ext({{"ov_message_ui_type", "type_share"}, {"ov_message_url", url}}), Kind::Page,
       url + "&sid=30001&quil_lon_group_id=1200040301"},
      {ext({{"ov_message_type", "MESSAGE_RECOMMEND_RADIO"}, {"ov_message_url", url}}), Kind::Page,
       url + "&sid=30001&quil_lon_group_id=1200040301"},
      // The recommendation's UI kind alone adds no group.
      {ext({{"ov_message_ui_type", "type_recommend_radio"}, {"ov_message_url", url}}), Kind::Page,
       url + "&sid=30001"},
      // Without a legal URL only a homework card leads anywhere: the feed.
      {ext({{"ov_message_type", "MESSAGE_HOMEWORK"}}), Kind::HomeworkFeed, ""},
      {ext({{"ov_message_type", "MESSAGE_HOMEWORK"}, {"ov_message_url", "(null)"}}),
       Kind::HomeworkFeed, ""},
      // A foreign host gets neither the child nor the group; relative paths
      // (under the web base) get both.
      {ext({{"ov_message_type", "MESSAGE_SHARE"}, {"ov_message_url", "https://evil.example/p?x=1"}}),
       Kind::Page, "https://evil.example/p?x=1"},
      {ext({{"ov_message_type", "MESSAGE_NOTIFY"},
            {"ov_message_url", "https://orvanta.com.evil.example/p?x=1"}}),
       Kind::Page, "https://orvanta.com.evil.example/p?x=1"},
      {ext({{"ov_message_type", "MESSAGE_RECOMMEND_RADIO"},
            {"ov_message_url", "http://www.orvanta.com/p?x=1"}}),
       Kind::Page, "http://www.orvanta.com/p?x=1"},
      {ext({{"ov_message_type", "MESSAGE_HOMEWORK"}, {"ov_message_url", "//evil.example/p?x=1"}}),
       Kind::Page, "//evil.example/p?x=1"},
      {ext({{"ov_message_type", "MESSAGE_SHARE"}, {"ov_message_url", "view/p?x=1"}}), Kind::Page,
       "view/p?x=1&sid=30001&quil_lon_group_id=1200040301"},
      {ext({{"ov_message_type", "MESSAGE_NOTIFY"}, {"ov_message_url", ""}}), Kind::None, ""},
      {ext({{"ov_message_type", "MESSAGE_SHARE"}, {"ov_message_url", Value::null()}}), Kind::None,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext.description());
    const auto target = Ext::cardTarget(c.ext, kChild, kGroup);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.url, c.url);
  }
}

TEST(CustomMessageExtTest, PraiseVoteParameters) {
  auto vote = [](const std::string& item, const std::string& action) {
    return Value::dict(
        {{"sid", kChild}, {"type_id", item}, {"vote_type", action}, {"quil_lon_group_id", kGroup}});
  };
  struct Case {
    Value ext;
    std::optional<Value> form;
  };
  const std::vector<Case> cases{
      {Ext::shareExt(Value::dict({{"shareId", "S9"}}), false), vote("S9", "HOMEWORK_SHARE")},
      {ext({{"ov_message_type_id", "T1"},
            {"ov_message_type_action", "VOICE_RECOMMEND"},
            {"ov_message_share_id", "S1"}}),
       vote("T1", "VOICE_RECOMMEND")},
      // Without a legal action the share id is the item, the vote type "".
      {ext({{"ov_message_type_id", "T1"}, {"ov_message_share_id", "S1"}}), vote("S1", "")},
      {ext({{"ov_message_type_id", "T1"},
            {"ov_message_type_action", "(null)"},
            {"ov_message_share_id", "S1"}}),
       vote("S1", "(null)")},
      // No legal item id: no vote.
      {ext({{"ov_message_type_id", "T1"}}), std::nullopt},
      {ext({{"ov_message_type_action", "HOMEWORK_SHARE"}, {"ov_message_share_id", "S1"}}),
       std::nullopt},
      {ext({{"ov_message_type_action", "HOMEWORK_SHARE"}, {"ov_message_type_id", "<null>"}}),
       std::nullopt},
      {Value(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext.description());
    EXPECT_EQ(Ext::praiseVoteParameters(c.ext, kChild, kGroup), c.form);
  }
}

class CustomMessageExtWriterTest : public AppFrameTest {};

TEST_F(CustomMessageExtWriterTest, WritersKeepTheOtherKeys) {
  // The share card: every field, empty texts for missing ones.
  EXPECT_EQ(Ext::shareExt(
                Value::dict({{"title", "T"}, {"shareUrl", "U"}, {"content", "C"}, {"shareId", 42}}),
                true),
            Value::dict({{"ov_message_ui_type", "type_share"},
                         {"ov_message_type", "MESSAGE_SHARE"},
                         {"ov_message_title", "T"},
                         {"ov_message_url", "U"},
                         {"ov_message_content", "C"},
                         {"ov_message_image_show", true},
                         {"ov_message_share_id", "42"},
                         {"ov_message_type_id", "42"},
                         {"ov_message_type_action", "HOMEWORK_SHARE"}}));
  const Value bare = Ext::shareExt(Value::dict({{"title", Value::null()}}), false);
  for (const char* key : {"ov_message_title", "ov_message_url", "ov_message_content",
                          "ov_message_share_id", "ov_message_type_id"})
    EXPECT_EQ(bare[key], Value("")) << key;
  EXPECT_EQ(bare["ov_message_image_show"], Value(false));
  EXPECT_EQ(Ext::hintExt(), Value::dict({{"ov_message_ui_type", "type_hint_message"},
                                         {"ov_message_type", "MESSAGE_PRAISE"}}));

  // Marks and emotion keys add to what is there.
  const Value card = ext({{"ov_message_type", "MESSAGE_HOMEWORK"}, {"ov_message_url", "u"}});
  Value praised = Ext::withPraiseMark(card);
  EXPECT_TRUE(Ext::isPraised(praised));
  EXPECT_FALSE(Ext::isPraised(card));
  EXPECT_EQ(praised["ov_message_url"], Value("u"));
  EXPECT_EQ(praised.count(), 3u);
  EXPECT_EQ(Ext::withPraiseMark(Value())["ov_message_is_praise"], Value(true));
  const Value emotion = Ext::withBigEmotion(ext({{"k", "v"}}), "e7");
  EXPECT_EQ(emotion,
            Value::dict({{"k", "v"}, {"qx_expression_id", "e7"}, {"qx_is_big_expression", true}}));
  EXPECT_EQ(Ext::row(emotion), Ext::Row::BigEmotion);

  // The flower mark records each homework id once, after what the feed
  // recorded; an empty id is not recorded.
  feed::saveHomeworkId("HW1");
  Value flowered = Ext::withFlowerMark(card, "HW2");
  EXPECT_EQ(flowered["ov_message_is_send_flower"], Value(true));
  EXPECT_EQ(flowered["ov_message_type"], Value("MESSAGE_HOMEWORK"));
  Ext::withFlowerMark(card, "HW2");
  Ext::withFlowerMark(card, "HW1");
  Ext::withFlowerMark(card, "");
  EXPECT_EQ(GlobalUtils::getNSMutableArryFromKey(feed::kHomeworkIdsKey),
            Value::array({"HW1", "HW2"}));
}

}  // namespace
