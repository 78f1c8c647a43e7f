// Null-safe reads of reply dictionaries and JSON text of values.

#include <gtest/gtest.h>

#include "kit/Additions/ArrayAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/ObjectAdditions.h"

using ns::Value;

namespace {

// Builds the same dictionary on each call, so a test can't be affected by another's changes.
// "null" is a key that is present but holds a null, which the getters must treat like a key that
// is absent; "nulltext" is ordinary text that merely spells null.
Value reply() {
  return Value::dict({
      {"null", Value::null()},
      {"list", Value::array({1, 2})},
      {"n12", 12},
      {"s12", "12"},
      {"yes", "Yes"},
      {"nulltext", "null"},
      {"s39", "3.9"},
      {"lead", "  42abc"},
      {"letters", "abc"},
      {"big", 300},
      {"d", 2.5},
      {"empty", ""},
  });
}

}  // namespace

TEST(JsonAdditionsTest, NullAnswersCollectionStringAndNumberQueries) {
  Value list = reply()["null"];
  ASSERT_TRUE(list.isNull());
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(list.at(0).isNil());
  EXPECT_TRUE(list["k"].isNil());
  EXPECT_EQ(list.length(), 0u);
  EXPECT_FALSE(list.boolValue());
  EXPECT_EQ(list.intValue(), 0);
  EXPECT_EQ(list.integerValue(), 0);
  EXPECT_FALSE(list.set("k", 1));  // ignored, no failure
  EXPECT_TRUE(list.isNull());
  EXPECT_TRUE(ov::dict::objectForNULLKey(list, "k").isNil());
  // A nil Value in place of the dictionary is accepted too, so callers need not check that a reply
  // arrived before reading from it.
  EXPECT_TRUE(ov::dict::objectForNULLKey(Value(), "k").isNil());
}

TEST(JsonAdditionsTest, ObjectForNullKeyAnswersEmptyTextOrDefault) {
  const Value d = reply();
  for (const char* key : {"missing", "null"}) {
    SCOPED_TRACE(key);
    // Without a default the answer is empty text, not nil, so the result can be used as a string
    // straight away.
    EXPECT_EQ(ov::dict::objectForNULLKey(d, key), Value(""));
    EXPECT_EQ(ov::dict::valueForNULLKey(d, key), Value(""));
    EXPECT_EQ(ov::dict::objectForNULLKey(d, key, Value("dflt")), Value("dflt"));
    EXPECT_EQ(ov::dict::valueForNULLKey(d, key, Value(3)), Value(3));
  }
  EXPECT_EQ(ov::dict::objectForNULLKey(d, "n12"), Value(12));
  // Empty text is a stored value and wins over the default. Only an absent key or a stored null
  // brings the default in.
  EXPECT_EQ(ov::dict::objectForNULLKey(d, "empty", Value("dflt")), Value(""));
  EXPECT_EQ(ov::dict::objectForNULLKey(d, "list"), Value::array({1, 2}));
}

TEST(JsonAdditionsTest, TypedGettersReadNumbersAndNumericText) {
  const Value d = reply();
  // The default passed below is 7, so a 7 here means nothing usable was stored: absent, null or a
  // list. Text that is present never falls back: "abc" and "null" give 0. "3.9" is cut to 3, and "
  // 42abc" skips the blanks and stops at the first letter, giving 42.
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {
      {"missing", 7},  {"null", 7}, {"n12", 12}, {"s12", 12},  {"yes", 1},
      {"nulltext", 0}, {"s39", 3},  {"list", 7}, {"lead", 42}, {"letters", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ov::dict::intValueForKey(d, c.key, 7), c.expected);
  }
  // 123456789012 doesn't fit in 32 bits, so the right answer shows the text is parsed at full
  // 64-bit width.
  EXPECT_EQ(
      ov::dict::longLongValueForKey(Value::dict({{"user_id", "123456789012"}}), "user_id", -1),
      123456789012);
  EXPECT_EQ(ov::dict::longLongValueForKey(d, "missing", -1), -1);
  // The value wraps instead of being clamped or replaced by the default 9: 300 - 256 = 44.
  EXPECT_EQ(ov::dict::unsignedCharValueForKey(d, "big", 9), 44);  // C conversion of 300
  EXPECT_DOUBLE_EQ(ov::dict::doubleValueForKey(d, "s39", 0), 3.9);
  EXPECT_DOUBLE_EQ(ov::dict::doubleValueForKey(d, "s12", 0), 12);
  EXPECT_FLOAT_EQ(ov::dict::floatValueForKey(d, "d", 0), 2.5f);
  EXPECT_TRUE(ov::dict::boolValueForKey(d, "yes", false));
  // The default is true here, so a false result must come from the text itself.
  EXPECT_FALSE(ov::dict::boolValueForKey(Value::dict({{"b", "NO"}}), "b", true));
  EXPECT_FALSE(ov::dict::boolValueForKey(d, "nulltext", true));  // no number: NO, not default
  EXPECT_TRUE(ov::dict::boolValueForKey(d, "null", true));
}

TEST(JsonAdditionsTest, StringAndNumberGetters) {
  const Value d = Value::dict({{"five", 5}, {"half", 1.5}, {"s", "x"}, {"list", Value::array()}});
  EXPECT_EQ(ov::dict::stringValueForKey(d, "five", "dflt"), "5");
  EXPECT_EQ(ov::dict::stringValueForKey(d, "half", "dflt"), "1.5");
  EXPECT_EQ(ov::dict::stringValueForKey(d, "s", "dflt"), "x");
  // Numbers are turned into text, but a list has no text form here and so gives the default, just
  // as an absent key does.
  EXPECT_EQ(ov::dict::stringValueForKey(d, "list", "dflt"), "dflt");
  EXPECT_EQ(ov::dict::stringValueForKey(d, "missing", "dflt"), "dflt");

  EXPECT_EQ(ov::dict::numverValueForKey(d, "five", Value(0)), Value(5));
  // Text spelling NULL gives nil and not the default 1, so a caller that passes a default must
  // still be ready for nil. A list does give the default.
  EXPECT_TRUE(ov::dict::numverValueForKey(Value::dict({{"n", "NULL"}}), "n", Value(1)).isNil());
  EXPECT_EQ(ov::dict::numverValueForKey(d, "list", Value(9)), Value(9));
  EXPECT_TRUE(ov::dict::numberFromText(Value("true")).isBool());
  // The kind of number follows the spelling: "2.0" stays floating although its value is whole, and
  // "true" becomes a boolean, not 1.
  EXPECT_TRUE(ov::dict::numberFromText(Value("2.0")).isFloating());
  EXPECT_TRUE(ov::dict::numberFromText(Value::null()).isNil());
}

TEST(JsonAdditionsTest, JsonRepresentationByKind) {
  const Value dict = Value::dict({{"a", Value::array({1, 2})}, {"b", "x"}});
  // A dictionary is written over several lines with two-space indents, while a top-level array
  // comes out compact. Comparing the text of the two forms therefore needs care.
  EXPECT_EQ(ov::obj::JSONRepresentation(dict),
            "{\n  \"a\" : [\n    1,\n    2\n  ],\n  \"b\" : \"x\"\n}");
  EXPECT_EQ(ov::obj::JSONRepresentation(Value::array({1, "a", Value::null()})), "[1,\"a\",null]");
  EXPECT_EQ(ov::array::arrayToJson(Value::array()), "[]");
  // Top-level text is returned as it stands, without added quotes or escapes, so this result is
  // not itself JSON.
  EXPECT_EQ(ov::obj::JSONRepresentation(Value("plain \"text\"")), "plain \"text\"");
  // A null on its own gives no text at all, although the same null inside an array is written as
  // null.
  EXPECT_EQ(ov::obj::JSONRepresentation(Value::null()), std::nullopt);
  EXPECT_EQ(ov::obj::JSONRepresentation(Value()), std::nullopt);
  EXPECT_EQ(ov::obj::JSONRepresentation(Value(12)), "12");
  // C3 A9 is the UTF-8 form of é and passes through unchanged. A lone E9 is not valid UTF-8, so it
  // is read as character U+00E9 and comes out as C3 A9.
  EXPECT_EQ(ov::obj::objectToStr(Value::data("h\xC3\xA9")), "h\xC3\xA9");
  // Bytes that are not UTF-8 are read one character per byte.
  EXPECT_EQ(ov::obj::objectToStr(Value::data("a\xE9")), "a\xC3\xA9");
}

TEST(JsonAdditionsTest, UnwritableValuesGiveErrorTextNotJson) {
  // A date has no JSON form, so the writer must fail on it even when it sits inside a valid
  // dictionary.
  const Value withDate = Value::dict({{"when", Value::date(0)}});
  const std::string text = ov::dict::dictionaryToJSON(withDate);
  EXPECT_FALSE(text.empty());
  // Callers get text either way, so the first character is what separates the error text from a
  // JSON object. The wording itself is left open.
  EXPECT_NE(text.front(), '{');
  EXPECT_NE(ov::array::arrayToJson(Value::array({Value::date(0)})).front(), '[');
}

TEST(JsonAdditionsTest, ValidityClassNamesAndDecoding) {
  EXPECT_FALSE(ov::obj::isValid(Value::null()));
  EXPECT_TRUE(ov::obj::isValid(Value("")));
  EXPECT_EQ(ov::obj::className(Value::null()), "NSNull");
  EXPECT_EQ(ov::obj::className(Value("x")), "NSString");

  EXPECT_EQ(ov::obj::jsonValueDecoded(Value("{\"a\":[1]}")),
            Value::dict({{"a", Value::array({1})}}));
  EXPECT_EQ(ov::obj::jsonValueDecoded(Value::data("[true]")), Value::array({true}));
  EXPECT_TRUE(ov::obj::jsonValueDecoded(Value("{\"a\":")).isNil());
  // "5" parses as a bare number, but only an object or array is accepted at the top level. Cut-off
  // text and a value that is neither text nor data also give nil.
  EXPECT_TRUE(ov::obj::jsonValueDecoded(Value("5")).isNil());
  EXPECT_TRUE(ov::obj::jsonValueDecoded(Value(5)).isNil());
}
