#include "im/runtime/QXJsonReader.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "tests/support/HostileJson.h"

namespace quillon {
namespace {

std::string nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Replies a server could send: each reads to the right document or is
// refused with the document left null, never by ending the process.
TEST(QXJsonReaderTest, HostileRepliesReadOrAreRefused) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"access_token":"t","expires_in":5184000})", true},
      {nested(QXJsonReader::kMaxDepth), true},
      {nested(QXJsonReader::kMaxDepth + 1), false},
      {R"({"msync-im":)" + std::string(300000, '['), false},
      {nested(300000), false},
      {R"({"data":)" + std::string(100000, '{'), false},
      {R"({"x":0.)" + std::string(360, '0') + "12345}", true},
      {"[0." + std::string(340, '0') + "844674407074]", true},
      {std::string("{}\0{}", 5), false},
      {"", false},
      {"{\"a\":1", false},
      {"<html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    rapidjson::Document doc;
    doc.SetObject();
    EXPECT_EQ(QXJsonReader::parse(doc, c.text), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(doc.IsNull());
    }
  }

  rapidjson::Document doc;
  ASSERT_TRUE(QXJsonReader::parse(doc, R"({"x":0.)" + std::string(360, '0') + "12345}"));
  EXPECT_EQ(doc["x"].GetDouble(), 0.0);
  ASSERT_TRUE(QXJsonReader::parse(doc, R"({"data":[{"groupid":"g1"}],"count":1})"));
  EXPECT_STREQ(doc["data"][0]["groupid"].GetString(), "g1");
  // A document reused for a reply that is refused does not keep the last one.
  EXPECT_FALSE(QXJsonReader::parse(doc, "{"));
  EXPECT_TRUE(doc.IsNull());
}

// Values a server could send to crash or mislead a reader: each reads as
// every JSON reader of the system reads it, to a sane value, or is refused
// with the reason.
TEST(QXJsonReaderTest, HostileValuesReadSaneOrAreRefusedWithAReason) {
  using ::hostile::JsonValue;
  for (const auto& c : ::hostile::jsonValues()) {
    SCOPED_TRACE(c.name);
    rapidjson::Document doc;
    std::string error;
    const bool read = QXJsonReader::parse(doc, R"({"valid_before":)" + c.text + "}", &error);
    if (c.kind == JsonValue::kRefused) {
      EXPECT_FALSE(read);
      EXPECT_TRUE(doc.IsNull());
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_NE(error.find("around character"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(read) << error;
    const rapidjson::Value& v = doc["valid_before"];
    switch (c.kind) {
      case JsonValue::kInteger:
        ASSERT_TRUE(v.IsInt());
        EXPECT_EQ(v.GetInt(), static_cast<int>(c.number));
        break;
      case JsonValue::kUnsigned:
        ASSERT_TRUE(v.IsUint64() && !v.IsInt64());
        EXPECT_EQ(v.GetUint64(), UINT64_MAX);
        break;
      case JsonValue::kDouble:
        ASSERT_TRUE(v.IsDouble());
        EXPECT_TRUE(::hostile::sameNumber(v.GetDouble(), c.number)) << v.GetDouble();
        break;
      default:
        ASSERT_TRUE(v.IsString());
        EXPECT_EQ(std::string(v.GetString(), v.GetStringLength()), c.string);
    }
  }
  // Nesting past the limit, however deep, is refused as such.
  rapidjson::Document doc;
  std::string error;
  EXPECT_FALSE(QXJsonReader::parse(doc, ::hostile::nestedArrays(300000), &error));
  EXPECT_NE(error.find("nesting deeper than 64"), std::string::npos) << error;
  EXPECT_FALSE(QXJsonReader::parse(doc, std::string("{}\0{}", 5), &error));
  EXPECT_NE(error.find("Garbage at end around character 2."), std::string::npos) << error;
}

}  // namespace
}  // namespace quillon
