/*
 * Pins down how a QXAttributeValue turns each kind into text, how the getters read that text back,
 * and how it is written as JSON, as request parameters and as SQLite bindings. The plain tests
 * build values directly and compare results with literals, mostly in tables of cases. The binding
 * tests share a fixture with one prepared statement on an in-memory database, which hands a bound
 * value back along with the storage class SQLite gave it. Since conversions go through the text, a
 * change to the text form moves the getter results too.
 */
#include "im/storage/QXAttributeValue.h"

#include "im/runtime/QXHttpRequest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>

namespace quillon {
namespace {

TEST(AttributeValueTest, FloatingTextFormHasSixSignificantDigits) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.14159265, "3.14159"}, {1000000.0, "1e+06"}, {100000.0, "100000"}, {0.0001, "0.0001"},
      {0.00001, "1e-05"},      {-2.5, "-2.5"},       {42.0, "42"},         {1.5e300, "1.5e+300"},
  };
  for (const auto& c : cases) {
    QXAttributeValue v(c.value);
    EXPECT_TRUE(v.isDouble());
    EXPECT_EQ(v.stringValue(), c.text) << c.value;
  }
  QXAttributeValue f(3.14159265f);
  EXPECT_TRUE(f.isFloat());
  EXPECT_EQ(f.stringValue(), "3.14159");
  // The getter parses the text, so digits beyond the sixth are lost: 3.14159265 becomes "3.14159"
  // and reads back as 3.14159. One million survives because "1e+06" parses back to exactly
  // 1000000.
  EXPECT_DOUBLE_EQ(QXAttributeValue(3.14159265).doubleValue(), 3.14159);
  EXPECT_DOUBLE_EQ(QXAttributeValue(1000000.0).doubleValue(), 1000000.0);
}

TEST(AttributeValueTest, KindsAndTexts) {
  EXPECT_EQ(QXAttributeValue(true).stringValue(), "1");
  EXPECT_EQ(QXAttributeValue(false).stringValue(), "0");
  EXPECT_EQ(QXAttributeValue(int32_t{-7}).stringValue(), "-7");
  EXPECT_EQ(QXAttributeValue(uint32_t{4000000000u}).stringValue(), "4000000000");
  EXPECT_EQ(QXAttributeValue(int64_t{-9000000000}).stringValue(), "-9000000000");

  // Type codes are compared as bare numbers, so renumbering a kind fails here even if all the code
  // that uses the kinds still agrees with itself.
  EXPECT_EQ(QXAttributeValue(true).type(), 0);
  EXPECT_EQ(QXAttributeValue(int32_t{1}).type(), 5);
  EXPECT_EQ(QXAttributeValue(uint32_t{1}).type(), 6);
  EXPECT_EQ(QXAttributeValue(int64_t{1}).type(), 7);
  EXPECT_EQ(QXAttributeValue(1.0f).type(), 9);
  EXPECT_EQ(QXAttributeValue(1.0).type(), 10);
  EXPECT_EQ(QXAttributeValue("a").type(), 11);  // a literal is text, not bool
  EXPECT_EQ(QXAttributeValue(std::string("a")).type(), 11);
  EXPECT_EQ(QXAttributeValue(QXJsonString("[1]")).type(), 13);

  QXAttributeValue v(int32_t{5});
  v.setValue(std::string("five"));
  EXPECT_FALSE(v.isInt32());
  EXPECT_TRUE(v.isString());
  EXPECT_EQ(v.stringValue(), "five");

  // The copy owns its content: turning v into a bool afterwards must leave the copy as the text
  // "five".
  QXAttributeValue copy = v;
  v.setValue(true);
  EXPECT_TRUE(copy.isString());
  EXPECT_EQ(copy.stringValue(), "five");
}

// Integer getters take leading blanks, a sign and digits, then stop. So "1e+06" is 1 as an integer
// but 1000000 as a double, and "0.5" is false because its integer part is 0. Text without a
// leading number gives 0, and 9000000000 is clamped to INT32_MAX in 32 bits.
TEST(AttributeValueTest, GettersReadTheText) {
  struct Case {
    const char* text;
    bool b;
    int32_t i32;
    int64_t i64;
    double d;
  } cases[] = {
      {"42", true, 42, 42, 42.0},       {"  -12abc", true, -12, -12, -12.0},
      {"3.9", true, 3, 3, 3.9},         {"0.5", false, 0, 0, 0.5},
      {"1e+06", true, 1, 1, 1000000.0}, {"abc", false, 0, 0, 0.0},
      {"", false, 0, 0, 0.0},           {"+7", true, 7, 7, 7.0},
      {".25", false, 0, 0, 0.25},       {"inf", false, 0, 0, 0.0},  // not a decimal number
      {"nan", false, 0, 0, 0.0},        {"9000000000", true, INT32_MAX, 9000000000, 9e9},
  };
  for (const auto& c : cases) {
    QXAttributeValue v{std::string(c.text)};
    EXPECT_EQ(v.boolValue(), c.b) << c.text;
    EXPECT_EQ(v.int32Value(), c.i32) << c.text;
    EXPECT_EQ(v.int64Value(), c.i64) << c.text;
    EXPECT_DOUBLE_EQ(v.doubleValue(), c.d) << c.text;
  }
  // Other kinds convert through their text.
  EXPECT_DOUBLE_EQ(QXAttributeValue(int32_t{42}).doubleValue(), 42.0);
  EXPECT_EQ(QXAttributeValue(2.5).int32Value(), 2);
  EXPECT_EQ(QXAttributeValue(true).int32Value(), 1);
  EXPECT_EQ(QXAttributeValue(uint32_t{4000000000u}).uint32Value(), 4000000000u);
  EXPECT_EQ(QXAttributeValue::parseUInt64("18446744073709551615"), UINT64_MAX);
  // A negative text gives 0 for an unsigned type; it does not wrap round to 4294967295.
  EXPECT_EQ(QXAttributeValue::parseUInt32("-1"), 0u);
  EXPECT_EQ(QXAttributeValue(QXJsonString("{}")).jsonStringValue().str(), "{}");
}

// A whole double keeps a ".0" in JSON (640.0), though its text form would have none. A JSON string
// value is written as a quoted string, not embedded as an array, and UTF-8 bytes pass through
// unescaped.
TEST(AttributeValueTest, JsonOutputByKind) {
  struct Case {
    QXAttributeValue value;
    const char* json;
  } cases[] = {
      {QXAttributeValue(true), "true"},
      {QXAttributeValue(false), "false"},
      {QXAttributeValue(int32_t{-5}), "-5"},
      {QXAttributeValue(uint32_t{3000000000u}), "3000000000"},
      {QXAttributeValue(int64_t{1234567890123}), "1234567890123"},
      {QXAttributeValue(640.0), "640.0"},
      {QXAttributeValue(39.9f), "39.9"},
      {QXAttributeValue(3.14159265), "3.14159"},
      {QXAttributeValue("a\"b\\c\n\xE4\xBD\xA0"), "\"a\\\"b\\\\c\\n\xE4\xBD\xA0\""},
      {QXAttributeValue(QXJsonString("[1,2]")), "\"[1,2]\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jsonText(c.value), c.json);
  EXPECT_FALSE(QXAttributeValue(1.0).writeJson(nullptr));
}

// Parameters arrive in their JSON form, so text carries its quotes and escapes while numbers and
// bools stay bare. The request is only built and inspected here.
TEST(AttributeValueTest, TypedRestParameters) {
  QXMap<std::string, QXAttributeValue> params;
  params.set("flag", QXAttributeValue(true));
  params.set("n", QXAttributeValue(int64_t{-9000000000}));
  params.set("name", QXAttributeValue("a\"b"));
  QXHttpRequest request("http://127.0.0.1:1/x", {}, params, 5);
  auto sent = request.parameters().snapshot();
  EXPECT_EQ(sent.at("flag"), "true");
  EXPECT_EQ(sent.at("n"), "-9000000000");
  EXPECT_EQ(sent.at("name"), "\"a\\\"b\"");
}

class AttributeBindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Both columns read the same parameter, so a single bind shows the storage class and the
    // content together.
    ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT typeof(?1), ?1", -1, &stmt_, nullptr), SQLITE_OK);
  }
  void TearDown() override {
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  // Binds, steps and returns "<type>:<text of the value>".
  std::string roundTrip(const QXAttributeValue& v) {
    // SQLite rejects a bind on a statement that has been stepped and not reset, so a second round
    // trip in one test would fail without this.
    sqlite3_reset(stmt_);
    if (!v.bindToStatement(stmt_, 1))
      return "unbound";
    if (sqlite3_step(stmt_) != SQLITE_ROW)
      return "no row";
    std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0));
    const unsigned char* text = sqlite3_column_text(stmt_, 1);
    // The length comes from SQLite rather than from a terminator, so text with a NUL byte inside
    // comes back whole.
    int n = sqlite3_column_bytes(stmt_, 1);
    return type + ":" + std::string(reinterpret_cast<const char*>(text), n);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

TEST_F(AttributeBindTest, BindsByKind) {
  EXPECT_EQ(roundTrip(QXAttributeValue(true)), "integer:1");
  EXPECT_EQ(roundTrip(QXAttributeValue(int32_t{-3})), "integer:-3");
  EXPECT_EQ(roundTrip(QXAttributeValue(int64_t{8589934592})), "integer:8589934592");
  EXPECT_EQ(roundTrip(QXAttributeValue(uint32_t{3000000000u})), "integer:3000000000");
  EXPECT_EQ(roundTrip(QXAttributeValue(2.5)), "real:2.5");
  // The expected text needs an explicit length for its inner NUL: 5 bytes of "text:" plus the 3
  // bound bytes make 8.
  EXPECT_EQ(roundTrip(QXAttributeValue(std::string("a\0b", 3))), std::string("text:a\0b", 8));
  EXPECT_EQ(roundTrip(QXAttributeValue(QXJsonString("{\"x\":1}"))), "text:{\"x\":1}");
  EXPECT_EQ(roundTrip(QXAttributeValue("")), "text:");
  EXPECT_FALSE(QXAttributeValue(true).bindToStatement(nullptr, 1));
  EXPECT_FALSE(QXAttributeValue(true).bindToStatement(stmt_, 9));  // no such parameter
}

TEST_F(AttributeBindTest, BoundTextIsACopy) {
  {
    QXAttributeValue v(std::string("temporary"));
    sqlite3_reset(stmt_);
    // If the binding only pointed at the value's own buffer, the step below would read freed
    // memory.
    ASSERT_TRUE(v.bindToStatement(stmt_, 1));
  }  // the value is gone before the statement runs
  ASSERT_EQ(sqlite3_step(stmt_), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 1)), "temporary");
}

}  // namespace
}  // namespace quillon
