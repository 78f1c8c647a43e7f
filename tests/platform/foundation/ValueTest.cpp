/*
 * Pins down how the dynamic Value type reads, converts, compares, prints and shares its contents,
 * and adds checks for the UTF-16 helpers and for error texts. Much of it is tables of inputs
 * beside expected results, with the failing row named in the message. A read of the wrong kind
 * gives zero or empty instead of failing, while a refused write returns false and leaves the value
 * as it was. Tests share no state, since each builds its own values.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/Error.h"

namespace ns {
namespace {

// Reads that app code sends to values that may be JSON null (or missing).
TEST(ValueTest, NullAndNilAnswerEmptyToEveryRead) {
  // Null is a value that says "nothing" and nil is the absence of one. They read alike, yet print
  // differently and do not compare equal.
  for (const Value& v : {Value::null(), Value()}) {
    SCOPED_TRACE(v.description());
    EXPECT_FALSE(v.boolValue());
    EXPECT_EQ(v.intValue(), 0);
    EXPECT_EQ(v.integerValue(), 0);
    EXPECT_EQ(v.doubleValue(), 0.0);
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.count(), 0u);
    EXPECT_TRUE(v.at(0).isNil());
    EXPECT_TRUE(v["key"].isNil());
    EXPECT_TRUE(v["a"]["b"].at(3).isNil());
    EXPECT_EQ(v.stringValue(), "");
    EXPECT_TRUE(v.isNilOrNull());
  }
  EXPECT_EQ(Value::null().description(), "<null>");
  EXPECT_EQ(Value().description(), "(null)");
}

TEST(ValueTest, WritesToNonContainersAreIgnored) {
  Value null = Value::null();
  EXPECT_FALSE(null.set("k", 1));
  EXPECT_FALSE(null.push(1));
  EXPECT_TRUE(null.isNull());
  Value text = "abc";
  EXPECT_FALSE(text.set("k", 1));
  EXPECT_EQ(text.string(), "abc");
  Value arr = Value::array({1, 2});
  // Index 2 is one past the end of a two-element array. Writing there is refused and does not
  // append.
  EXPECT_FALSE(arr.setAt(2, 3));
  EXPECT_FALSE(arr.removeAt(5));
  EXPECT_TRUE(arr.at(2).isNil());
  EXPECT_EQ(arr.count(), 2u);
}

TEST(ValueTest, NumbersKeepTheirCType) {
  // The C++ type of the initializer decides the code, not the size of the number: -5 is an int and
  // gives 'i', while 4000000000u is unsigned and gives 'I'.
  struct Case {
    Value v;
    char type;
  } cases[] = {
      {true, 'B'},
      {int8_t{-3}, 'c'},
      {uint8_t{200}, 'C'},
      {int16_t{-300}, 's'},
      {uint16_t{60000}, 'S'},
      {-5, 'i'},
      {4000000000u, 'I'},
      {int64_t{-1} << 40, 'q'},
      {UINT64_MAX, 'Q'},
      {1.5f, 'f'},
      {2.5, 'd'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.objCType(), c.type) << c.v.description();
  }
}

TEST(ValueTest, NumberConversionsFollowC) {
  Value big = uint64_t{1} << 63;
  EXPECT_EQ(big.longLongValue(), INT64_MIN);  // wraps like the C conversion
  EXPECT_EQ(big.unsignedLongLongValue(), uint64_t{1} << 63);
  // Keeps the low eight bits: 300 - 256 = 44.
  EXPECT_EQ(Value(300).charValue(), 44);
  EXPECT_EQ(Value(-1).unsignedIntValue(), UINT32_MAX);
  EXPECT_EQ(Value(3.9).intValue(), 3);
  EXPECT_EQ(Value(-3.9).longLongValue(), -3);
  EXPECT_EQ(Value(1e30).longLongValue(), INT64_MAX);  // saturates, no UB
  EXPECT_EQ(Value(std::nan("")).longLongValue(), 0);
  EXPECT_TRUE(Value(0.5).boolValue());
  EXPECT_FALSE(Value(0).boolValue());
}

TEST(ValueTest, NumberTextForms) {
  // Doubles print with just enough digits to read back the same. 0.1f is printed at float
  // precision; widened to double first, it would show 0.10000000149011612.
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {true, "1"},
      {false, "0"},
      {int64_t{1441296741000}, "1441296741000"},  // a millisecond time stays in digits
      {UINT64_MAX, "18446744073709551615"},
      {640.0, "640"},
      {0.1, "0.1"},
      {0.1f, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1441296741000.0, "1441296741000"},
      {1e30, "1e+30"},
      {0.00001, "1e-05"},
      {0.0001, "0.0001"},
      {-0.0, "-0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.v.stringValue(), c.text);
}

TEST(ValueTest, TextReadingsFollowNSString) {
  // An integer reading skips leading spaces, takes a sign and stops at the first character that is
  // not a digit, so "1e5" is 1 as an integer but 100000 as a double. The boolean reading also
  // accepts words, which is why "YES" is true though its number is 0.
  struct Case {
    const char* text;
    int64_t ll;
    double d;
    bool b;
  } cases[] = {
      {"12", 12, 12, true},
      {"  -42abc", -42, -42, true},
      {"3.9", 3, 3.9, true},
      {"1e5", 1, 1e5, true},
      {"abc", 0, 0, false},
      {"", 0, 0, false},
      {"+7", 7, 7, true},
      {"YES", 0, 0, true},
      {"true", 0, 0, true},
      {"no", 0, 0, false},
      {"-0", 0, -0.0, false},
      {"007", 7, 7, true},
      {"99999999999999999999", INT64_MAX, 1e20, true},
      {"-99999999999999999999", INT64_MIN, -1e20, true},
  };
  for (const auto& c : cases) {
    Value v = c.text;
    SCOPED_TRACE(c.text);
    EXPECT_EQ(v.longLongValue(), c.ll);
    EXPECT_DOUBLE_EQ(v.doubleValue(), c.d);
    EXPECT_EQ(v.boolValue(), c.b);
  }
  // Text is clamped to the width asked for, unlike a stored integer, which wraps when narrowed.
  EXPECT_EQ(Value("99999999999").intValue(), INT32_MAX);
  // A decimal too large for a double becomes infinity.
  EXPECT_EQ(Value("1e999").doubleValue(), HUGE_VAL);
}

TEST(ValueTest, EqualityIsNumericAcrossTypes) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(true), Value(1));
  EXPECT_EQ(Value(uint8_t{7}), Value(int64_t{7}));
  // These two share the same 64 bits, so a comparison that cast one side to the other's type would
  // call them equal. Signedness has to be taken into account.
  EXPECT_NE(Value(UINT64_MAX), Value(-1));
  EXPECT_TRUE(Value(-1).compare(Value(UINT64_MAX)) < 0);
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(Value::null(), Value());
  EXPECT_EQ(Value::array({1, "a", Value::null()}), Value::array({1.0, "a", Value::null()}));
  EXPECT_NE(Value::dict({{"a", 1}}), Value::dict({{"a", 1}, {"b", 2}}));
}

TEST(ValueTest, DictionariesAreSortedAndLaterDuplicatesWin) {
  Value d = Value::dict({{"b", 1}, {"a", 2}, {"b", 3}, {"C", 4}});
  // Keys sort by byte value, which puts upper-case "C" before lower-case "a".
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"C", "a", "b"}));
  EXPECT_EQ(d["b"].intValue(), 3);
  d.set("aa", 5);
  d.set("a", Value());  // nil removes
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"C", "aa", "b"}));
  EXPECT_TRUE(d.contains("aa"));
  EXPECT_FALSE(d.contains("a"));

  // nil values never become entries; the key/value-list form stops at the first.
  EXPECT_EQ(Value::dict({{"a", 1}, {"b", Value()}, {"c", 3}}).keys(),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Value::dictUntilNil({{"a", 1}, {"b", Value()}, {"c", 3}}).keys(),
            (std::vector<std::string>{"a"}));
}

TEST(ValueTest, CopiesShareStorageUntilWritten) {
  Value a = Value::dict({{"list", Value::array({1, 2})}});
  Value b = a;
  EXPECT_TRUE(a.sharesStorageWith(b));
  // find() hands out a writable entry, so b must first part from the storage it shares with a. The
  // nested list is shared as well and needs its own copy before the push, or a would also see
  // three elements.
  b.find("list")->push(3);
  EXPECT_FALSE(a.sharesStorageWith(b));
  EXPECT_EQ(a["list"].count(), 2u);
  EXPECT_EQ(b["list"].count(), 3u);
}

TEST(ValueTest, DescriptionsOfOtherKinds) {
  // The date prints in UTC and in whole seconds, so the half second is dropped.
  EXPECT_EQ(Value::date(1441296741.5).description(), "2015-09-03 16:12:21 +0000");
  // Bytes print in groups of four. The length of 5 is needed because the literal holds a zero
  // byte.
  EXPECT_EQ(Value::data(std::string("\x01\xab\x00\xff\x10", 5)).description(), "<01ab00ff 10>");
  EXPECT_EQ(Value::array({1, "a b"}).description(), "(\n    1,\n    \"a b\"\n)");
  EXPECT_EQ(Value::dict({{"k", Value::dict({{"n", Value::null()}})}}).description(),
            "{\n    k =     {\n        n = \"<null>\";\n    };\n}");
}

TEST(Utf16Test, LengthAndSubstringCountCodeUnits) {
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a, 中, 😀 (a pair), z
  // The units are 1 for a, 1 for 中, 2 for the emoji and 1 for z.
  EXPECT_EQ(utf16Length(text), 5u);
  EXPECT_EQ(utf16Substring(text, 1, 1), "\xE4\xB8\xAD");
  EXPECT_EQ(utf16Substring(text, 2, 2), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16Substring(text, 3, 2), "\xEF\xBF\xBDz");  // second half of the pair
  // A length beyond the end is cut to what remains, here one unit, and a start beyond the end
  // gives an empty string.
  EXPECT_EQ(utf16Substring(text, 4, 100), "z");
  EXPECT_EQ(utf16Substring(text, 9, 1), "");
  // Invalid bytes count one unit each and never crash; a truncated sequence too.
  EXPECT_EQ(utf16Length("\xFF\xFE"
                        "a\xE4\xB8"),
            5u);
  EXPECT_EQ(Value(text).length(), 5u);
  EXPECT_EQ(fromUtf16(toUtf16(text)), text);
  // A high surrogate with no partner has no UTF-8 form and becomes U+FFFD.
  EXPECT_EQ(fromUtf16(u"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(ErrorTest, LocalizedDescription) {
  EXPECT_EQ(Error::withDescription("d", 3, "boom").localizedDescription(), "boom");
  // With no description supplied, the text is built from the domain and the code.
  EXPECT_EQ(Error("OVKit", 30002).localizedDescription(),
            "The operation couldn\u2019t be completed. (OVKit error 30002.)");
}

}  // namespace
}  // namespace ns
