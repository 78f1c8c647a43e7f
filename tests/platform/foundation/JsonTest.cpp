#include "platform/foundation/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tests/support/HostileJson.h"

namespace ns {
namespace {

Value parseOk(std::string_view text, JSONReadOptions o = {}) {
  auto r = JSON::parse(text, o);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().localizedDescription());
  return r.ok() ? *r : Value();
}

std::string writeOk(const Value& v, JSONWriteOptions o = {}) {
  auto r = JSON::write(v, o);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().localizedDescription());
  return r.ok() ? *r : std::string();
}

TEST(JsonTest, NumbersKeepTheirKinds) {
  Value v = parseOk(
      R"({"i":1,"neg":-5,"max":9223372036854775807,"big":18446744073709551615,)"
      R"("huge":99999999999999999999,"d":640.0,"e":1e30,"t":true,"f":false,"n":null,"s":"x"})");
  struct Case {
    const char* key;
    char type;
  } cases[] = {{"i", 'q'}, {"neg", 'q'}, {"max", 'q'}, {"big", 'Q'}, {"huge", 'd'},
               {"d", 'd'}, {"e", 'd'},   {"t", 'B'},   {"f", 'B'}};
  for (const auto& c : cases)
    EXPECT_EQ(v[c.key].objCType(), c.type) << c.key;
  EXPECT_EQ(v["big"].unsignedLongLongValue(), UINT64_MAX);
  EXPECT_TRUE(v["n"].isNull());
  EXPECT_EQ(v["s"].string(), "x");

  // Writing and reading again keeps every kind and value.
  std::string text = writeOk(v);
  Value again = parseOk(text);
  EXPECT_EQ(again, v);
  for (const auto& c : cases)
    EXPECT_EQ(again[c.key].objCType(), c.type) << c.key;
  EXPECT_NE(text.find("\"d\":640.0"), std::string::npos) << text;
}

TEST(JsonTest, DoublesRoundTripBitForBit) {
  const double cases[] = {0.1,
                          1.0 / 3,
                          -0.0,
                          5e-324,
                          std::numeric_limits<double>::max(),
                          9007199254740993.0,
                          123456.789e-20,
                          1441296741000.5,
                          2.2250738585072014e-308};
  for (double d : cases) {
    Value back = parseOk(writeOk(Value::array({d})));
    ASSERT_TRUE(back.at(0).isFloating()) << d;
    double got = back.at(0).doubleValue();
    EXPECT_EQ(std::memcmp(&got, &d, sizeof d), 0) << d << " came back as " << got;
  }
}

TEST(JsonTest, StringsAndEscapes) {
  Value v = parseOk(R"(["caf\u00e9 \ud83d\ude00", "a\/b\"c\\d\n\t\u0001", "中文"])");
  EXPECT_EQ(v.at(0).string(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(v.at(1).string(), "a/b\"c\\d\n\t\x01");
  EXPECT_EQ(writeOk(v), R"(["café 😀","a\/b\"c\\d\n\t\u0001","中文"])");
  EXPECT_EQ(parseOk(writeOk(v)), v);
  // Bytes that are not UTF-8 are replaced so the output stays valid JSON.
  EXPECT_EQ(writeOk(Value::array({std::string("a\xFFz")})), R"(["a\ufffdz"])");
}

TEST(JsonTest, MalformedInputGivesAnError) {
  const std::string deep(100000, '[');
  const std::string cases[] = {
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\" 1}",
      "{a:1}",
      "[1] x",
      "[nul]",
      "[01]",
      "[NaN]",
      "[\"\\ud800\"]",  // lone surrogate escape
      "[\"a\xFF\"]",    // invalid UTF-8
      "[\"a\nb\"]",     // raw control character
      std::string("[1]\0[2]", 7),
      "123",      // a fragment without the option
      "[1e400]",  // beyond any double
      deep,
  };
  for (const auto& text : cases) {
    auto r = JSON::parse(text);
    ASSERT_FALSE(r.ok()) << text.substr(0, 20);
    EXPECT_EQ(r.error().domain, "NSCocoaErrorDomain");
    EXPECT_EQ(r.error().code, 3840);
    EXPECT_FALSE(r.error().localizedDescription().empty());
    EXPECT_TRUE(r.error().userInfo["NSJSONOffset"].isNumber());
  }
  auto r = JSON::parse("{\"a\":1,}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().userInfo["NSJSONOffset"].intValue(), 7);
}

// Text a server or another chat user could send: long fractions, numbers at
// the ends of the double range, lone surrogates and very many keys are read
// to the right value or refused with an error.
TEST(JsonTest, HostileNumbersStringsAndObjects) {
  const double denormMin = std::numeric_limits<double>::denorm_min();
  const struct {
    std::string text;
    double value;
  } numbers[] = {
      {"[0." + std::string(360, '0') + "12345]", 0.0},
      {"[0." + std::string(340, '0') + "844674407074]", 0.0},
      {"[-0." + std::string(400, '0') + "1]", -0.0},
      {"[1e-400]", 0.0},
      {"[-1e-400]", -0.0},
      {"[4.9e-324]", denormMin},
      {"[2.4e-324]", 0.0},
      {"[2.5e-324]", denormMin},
      {"[1.7976931348623157e308]", std::numeric_limits<double>::max()},
      {"[0." + std::string(400, '0') + "1e400]", 0.1},
      {"[1.5" + std::string(400, '0') + "1]", 1.5},
      // Halfway between 1 and the next double goes to the even one; a digit
      // more goes up.
      {"[1.00000000000000011102230246251565404236316680908203125]", 1.0},
      {"[1.00000000000000011102230246251565404236316680908203126]", 1.0000000000000002},
      {"[2.2250738585072011e-308]", 2.2250738585072011e-308},
      {"[123456789012345678901234567890]", 1.2345678901234568e29},
  };
  for (const auto& c : numbers) {
    Value v = parseOk(c.text);
    ASSERT_TRUE(v.isArray() && v.count() == 1u) << c.text.substr(0, 40);
    ASSERT_TRUE(v.at(0).isFloating()) << c.text.substr(0, 40);
    const double got = v.at(0).doubleValue();
    EXPECT_EQ(std::memcmp(&got, &c.value, sizeof got), 0)
        << c.text.substr(0, 40) << " read as " << got;
    // What is read can be written and read again.
    EXPECT_EQ(parseOk(writeOk(v)), v);
  }
  EXPECT_EQ(parseOk("{\"x\":0." + std::string(360, '0') + "12345}")["x"].doubleValue(), 0.0);

  const struct {
    std::string text;
    const char* error;
  } refused[] = {
      {"[2e308]", "Number too big"},
      {"[-1.8e308]", "Number too big"},
      {"[1.7976931348623159e308]", "Number too big"},
      {"[1e309]", "Number too big"},
      {"[100e307]", "Number too big"},
      {"[1" + std::string(400, '0') + "]", "Number too big"},
      {R"(["\ude00"])", "surrogate"},
      {R"(["a\udfff b"])", "surrogate"},
      {R"({"\udc00":1})", "surrogate"},
      {R"(["\ude00\ud83d"])", "surrogate"},
      {R"(["\ud83d x"])", "surrogate"},
      {"[\"\xED\xB8\x80\"]", "Invalid"},  // a surrogate written as raw bytes
  };
  for (const auto& c : refused) {
    auto r = JSON::parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text.substr(0, 40);
    EXPECT_EQ(r.error().code, 3840);
    EXPECT_NE(r.error().localizedDescription().find(c.error), std::string::npos)
        << r.error().localizedDescription();
  }

  // A hundred thousand keys in descending order: all read, in order.
  std::string many = "{";
  for (int i = 100000; i-- > 0;) {
    char key[16];
    std::snprintf(key, sizeof key, "k%06d", i);
    many += std::string(many.size() > 1 ? "," : "") + "\"" + key + "\":" + std::to_string(i);
  }
  many += ",\"k000000\":-1}";
  Value v = parseOk(many);
  ASSERT_EQ(v.count(), 100000u);
  EXPECT_EQ(v.entries().front().first, "k000000");
  EXPECT_EQ(v["k000000"].intValue(), -1);  // of repeated keys the last one
  EXPECT_EQ(v.entries().back().first, "k099999");
  EXPECT_EQ(v["k054321"].intValue(), 54321);
}

// Numbers RapidJSON's own checks refuse (309 digits before the point, an
// exponent past 308) among others, in strings and keys that look like them:
// each reads in its place, in a text read in place and in one too large for
// that, and a number truly past the largest double is still refused.
TEST(JsonTest, NumbersPastTheReadersOwnBoundsReadInTheirPlaces) {
  const std::string zeros(400, '0');
  const std::string body = R"("s\"1e999":"0e309 \\","a":[1,0e309,-2.5,"x1e400",1)" + zeros +
                           R"(e-399,3,-0e400,{"k7e999":25e-1,"n":1)" + zeros +
                           R"(e-400},0.0001e+309,4],"t":0e99999999999,"z":-7})";
  for (const std::string& pad : {std::string(), std::string(2 << 20, 'p')}) {
    const Value v = parseOk("{\"pad\":\"" + pad + "\"," + body);
    ASSERT_TRUE(v.isDictionary()) << pad.size();
    EXPECT_EQ(v["s\"1e999"].string(), "0e309 \\");
    const Value& a = v["a"];
    ASSERT_EQ(a.count(), 10u);
    EXPECT_EQ(a.at(0).longLongValue(), 1);
    EXPECT_TRUE(hostile::sameNumber(a.at(1).doubleValue(), 0.0));
    EXPECT_EQ(a.at(2).doubleValue(), -2.5);
    EXPECT_EQ(a.at(3).string(), "x1e400");
    EXPECT_EQ(a.at(4).doubleValue(), 10.0);
    EXPECT_EQ(a.at(5).longLongValue(), 3);
    EXPECT_TRUE(hostile::sameNumber(a.at(6).doubleValue(), -0.0));
    EXPECT_EQ(a.at(7)["k7e999"].doubleValue(), 2.5);
    EXPECT_EQ(a.at(7)["n"].doubleValue(), 1.0);
    EXPECT_EQ(a.at(8).doubleValue(), 1e305);
    EXPECT_EQ(a.at(9).longLongValue(), 4);
    EXPECT_TRUE(hostile::sameNumber(v["t"].doubleValue(), 0.0));
    EXPECT_EQ(v["z"].longLongValue(), -7);
  }
  const std::pair<std::string, const char*> refused[] = {
      {"[0e309,2e308]", "around character 7."},
      {"[0e309,1e999]", "around character 7."},
      {"[1e999,0e309]", "around character 1."},
      {"[0e309,1" + zeros + "]", "around character 7."},
  };
  for (const auto& [text, error] : refused) {
    auto r = JSON::parse(text);
    ASSERT_FALSE(r.ok()) << text.substr(0, 40);
    EXPECT_NE(r.error().localizedDescription().find("Number too big"), std::string::npos)
        << r.error().localizedDescription();
    EXPECT_NE(r.error().localizedDescription().find(error), std::string::npos)
        << r.error().localizedDescription();
  }
}

// The values every JSON reader of the system reads alike (the IM core's
// readers take the same table): a sane value or a refusal with the reason.
TEST(JsonTest, HostileValuesReadAsEveryReaderReadsThem) {
  using hostile::JsonValue;
  for (const auto& c : hostile::jsonValues()) {
    SCOPED_TRACE(c.name);
    auto r = JSON::parse("[" + c.text + "]");
    if (c.kind == JsonValue::kRefused) {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().localizedDescription().find(c.reason), std::string::npos)
          << r.error().localizedDescription();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().localizedDescription();
    const Value& v = r->at(0);
    switch (c.kind) {
      case JsonValue::kInteger:
        EXPECT_EQ(v.numberType(), NumberType::Int64);
        EXPECT_EQ(v.longLongValue(), static_cast<int64_t>(c.number));
        break;
      case JsonValue::kUnsigned:
        EXPECT_EQ(v.numberType(), NumberType::UInt64);
        EXPECT_EQ(v.unsignedLongLongValue(), UINT64_MAX);
        break;
      case JsonValue::kDouble:
        EXPECT_EQ(v.numberType(), NumberType::Double);
        EXPECT_TRUE(hostile::sameNumber(v.doubleValue(), c.number)) << v.doubleValue();
        break;
      default:
        EXPECT_EQ(v.string(), c.string);
    }
  }
}

// Long arrays (built apart from the short ones), arrays that end long
// before the text does, and many short texts that repeat or collide: every
// element reads back in place.
TEST(JsonTest, LongArraysAndRepeatedTextsReadWhole) {
  std::string text = "{\"early\":[";
  for (int i = 0; i < 3000; ++i)
    text += (i ? "," : "") + std::to_string(i);
  text += "],\"nested\":[";
  for (int a = 0; a < 5; ++a) {
    text += a ? ",[" : "[";
    for (int i = 0; i < 1500; ++i)
      text += (i ? ",\"t" : "\"t") + std::to_string((a * 7 + i) % 300) + "\"";
    text += "]";
  }
  text += "],\"tail\":\"" + std::string(200000, 'x') + "\"}";
  const Value v = parseOk(text);
  ASSERT_EQ(v["early"].count(), 3000u);
  for (size_t i = 0; i < 3000; ++i)
    ASSERT_EQ(v["early"].at(i).intValue(), static_cast<int>(i)) << i;
  ASSERT_EQ(v["nested"].count(), 5u);
  for (size_t a = 0; a < 5; ++a) {
    ASSERT_EQ(v["nested"].at(a).count(), 1500u);
    for (size_t i = 0; i < 1500; ++i)
      ASSERT_EQ(v["nested"].at(a).at(i).string(), "t" + std::to_string((a * 7 + i) % 300))
          << a << " " << i;
  }
  EXPECT_EQ(v["tail"].string().size(), 200000u);
  EXPECT_EQ(parseOk(writeOk(v)), v);
  // A value read from the text is its own: changing one leaves its equals.
  Value copy = v;
  ASSERT_TRUE(copy.find("nested")->atMutable(0)->setAt(0, Value("changed")));
  EXPECT_EQ(v["nested"].at(0).at(0).string(), "t0");
  EXPECT_EQ(v["nested"].at(0).at(300).string(), "t0");
}

TEST(JsonTest, FragmentsOnlyWhenAllowed) {
  EXPECT_EQ(parseOk("  \"x\" ", {.allowFragments = true}).string(), "x");
  EXPECT_TRUE(parseOk("null", {.allowFragments = true}).isNull());
  EXPECT_EQ(writeOk(Value(12), {.allowFragments = true}), "12");
  EXPECT_FALSE(JSON::write(Value("x")).ok());
}

TEST(JsonTest, OutputIsDeterministicAndSorted) {
  Value a = parseOk(R"({"b":1,"a":{"z":true,"y":[3,2]},"c":"x"})");
  Value b = parseOk(R"({"c":"x","a":{"y":[3,2],"z":true},"b":1})");
  EXPECT_EQ(writeOk(a), R"({"a":{"y":[3,2],"z":true},"b":1,"c":"x"})");
  EXPECT_EQ(writeOk(a), writeOk(b));
  EXPECT_EQ(parseOk(R"({"k":1,"k":2})")["k"].intValue(), 2);
}

TEST(JsonTest, PrettyForm) {
  Value v = Value::dict(
      {{"b", Value::dict()}, {"a", Value::array({1, Value::array(), "s"})}, {"c", Value::null()}});
  EXPECT_EQ(writeOk(v, {.pretty = true}),
            "{\n"
            "  \"a\" : [\n"
            "    1,\n"
            "    [\n"
            "\n"
            "    ],\n"
            "    \"s\"\n"
            "  ],\n"
            "  \"b\" : {\n"
            "\n"
            "  },\n"
            "  \"c\" : null\n"
            "}");
  EXPECT_EQ(writeOk(Value::array(), {.pretty = true}), "[\n\n]");
  EXPECT_EQ(parseOk(writeOk(v, {.pretty = true})), v);
}

TEST(JsonTest, UnwritableValuesGiveAnError) {
  const Value cases[] = {
      Value::array({std::nan("")}),
      Value::array({std::numeric_limits<double>::infinity()}),
      Value::array({Value()}),
      Value::dict({{"d", Value::date(0)}}),
      Value::dict({{"x", Value::data("ab")}}),
      Value(),
  };
  for (const auto& v : cases) {
    auto r = JSON::write(v);
    ASSERT_FALSE(r.ok()) << v.description();
    EXPECT_EQ(r.error().code, 3851);
    EXPECT_FALSE(JSON::isValidJSONObject(v));
  }
  EXPECT_TRUE(JSON::isValidJSONObject(Value::dict({{"a", Value::null()}})));
}

}  // namespace
}  // namespace ns
