/*
 * Checks how a homework item's info becomes a HomeworkDynamicModel: withInfo() reads the fields
 * leniently from parsed JSON, and a separate convertRecommendRecords() call then turns the raw
 * recommendation list into record models. The tests feed in numbers, texts, nulls, missing keys
 * and values of the wrong shape, and expect defaults instead of a null model. No window, network
 * or stored state is involved.
 */
#include <gtest/gtest.h>

#include "feed/HomeworkDynamicModel.h"
#include "feed/RecommendRecordsModel.h"
#include "platform/foundation/JSON.h"

namespace {

// Text that does not parse is reported with its content, and the caller goes on with an empty
// value.
ns::Value json(const std::string& text) {
  auto v = ns::JSON::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : ns::Value();
}

TEST(HomeworkDynamicModelTest, FieldsFromNumbersTextsAndNulls) {
  struct Case {
    const char* info;
    int64_t createTime;
    bool sentFlag;
    bool had_start;
    const char* title;
  };
  // The same fields as numbers, as texts, as nulls and left out. Both "true" and "1" count as
  // true, null equals a missing key, and an unknown key is ignored. The millisecond times do not
  // fit in 32 bits.
  const Case cases[] = {
      {R"({"createTime": 1700000000123, "sentFlag": 1, "had_start": 0, "title": "T"})",
       1700000000123, true, false, "T"},
      {R"({"createTime": "1700000000123", "sentFlag": "true", "had_start": "1"})", 1700000000123,
       true, true, ""},
      {R"({"createTime": null, "sentFlag": null, "title": null, "unknownKey": 5})", 0, false,
       false, ""},
      {"{}", 0, false, false, ""},
  };
  for (const auto& c : cases) {
    auto m = HomeworkDynamicModel::withInfo(json(c.info));
    ASSERT_TRUE(m) << c.info;
    EXPECT_EQ(m->createTime, c.createTime) << c.info;
    EXPECT_EQ(m->sentFlag, c.sentFlag) << c.info;
    EXPECT_EQ(m->had_start, c.had_start) << c.info;
    EXPECT_EQ(m->title, c.title) << c.info;
  }

  auto full = HomeworkDynamicModel::withInfo(json(R"({
      "homeworkId": "hw-1", "homeworkType": "MATH", "homeworkPlan": "NEW", "teacherId": 77,
      "studentId": "31", "wrongCount": 3, "selfPraise": true, "interactTab": "tab",
      "extInfo": [{"title": "a", "redirectUrl": "u"}, {"title": "b"}]})"));
  EXPECT_EQ(full->homeworkId, "hw-1");
  EXPECT_EQ(full->homeworkPlan, "NEW");
  // teacherId arrives as a number and studentId as text, yet both end up as numbers.
  EXPECT_EQ(full->teacherId, 77);
  EXPECT_EQ(full->studentId, 31);
  EXPECT_EQ(full->wrongCount, 3);
  EXPECT_TRUE(full->selfPraise);
  EXPECT_EQ(full->interactTab, "tab");
  ASSERT_EQ(full->extInfo.count(), 2u);
  // Entries of extInfo stay plain dictionaries, unlike the recommendation records, which get a
  // model class.
  EXPECT_TRUE(full->extInfo.at(0).isDictionary());
  EXPECT_EQ(full->extInfo.at(0)["redirectUrl"].string(), "u");
}

TEST(HomeworkDynamicModelTest, MissingOrNullInfoGivesAnEmptyModel) {
  // Nothing, null, a text and a list: none is a dictionary, and each must still give a usable
  // model with default fields.
  for (const ns::Value& info : {ns::Value(), ns::Value::null(), ns::Value("text"),
                                ns::Value::array({ns::Value(1)})}) {
    auto m = HomeworkDynamicModel::withInfo(info);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->homeworkPlan, "");
    EXPECT_EQ(m->createTime, 0);
    EXPECT_FALSE(m->sentFlag);
    EXPECT_EQ(m->extInfo.count(), 0u);
  }
}

TEST(HomeworkDynamicModelTest, RecommendRecordsBecomeRecordModels) {
  // Anything but a list gives no records, and a lone dictionary is not wrapped into one. In the
  // last row the 7 is dropped and the dictionaries on either side of it stay, leaving 2.
  const std::pair<const char*, size_t> cases[] = {
      {"{}", 0},
      {R"({"recommendRecords": null})", 0},
      {R"({"recommendRecords": []})", 0},
      {R"({"recommendRecords": "not a list"})", 0},
      {R"({"recommendRecords": {"studentId": 1}})", 0},
      {R"({"recommendRecords": [{"studentId": 1}, 7, {"studentId": 2}]})", 2},
  };
  for (const auto& [info, n] : cases) {
    auto m = HomeworkDynamicModel::withInfo(json(info));
    m->convertRecommendRecords();
    // After the conversion the field is a list even where the info had null, a text or no such
    // key, so callers can go through it without a check.
    EXPECT_TRUE(m->recommendRecords.isArray()) << info;
    EXPECT_EQ(m->recommendRecordModels().size(), n) << info;
  }

  auto m = HomeworkDynamicModel::withInfo(json(R"({"recommendRecords": [
      {"studentId": "9", "studentName": "小明", "imgUrl": "http://h/a.png",
       "voices": ["http://h/1.mp3", "http://h/2.mp3"]}]})"));
  m->convertRecommendRecords();
  m->convertRecommendRecords();  // converting twice keeps the records
  auto records = m->recommendRecordModels();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->studentId, 9);
  EXPECT_EQ(records[0]->studentName, "小明");
  EXPECT_EQ(records[0]->imgUrl, "http://h/a.png");
  ASSERT_EQ(records[0]->voices.count(), 2u);
  EXPECT_EQ(records[0]->voices.at(1).string(), "http://h/2.mp3");
  // One queue object per record, whatever the number of calls.
  EXPECT_EQ(records[0]->voiceQueue(), records[0]->voiceQueue());
  // The queue starts with both voices of the record.
  EXPECT_EQ(records[0]->voiceQueue()->count(), 2u);
}

}  // namespace
