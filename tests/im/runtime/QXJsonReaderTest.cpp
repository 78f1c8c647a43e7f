#include "im/runtime/QXJsonReader.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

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

}  // namespace
}  // namespace quillon
