/*
 * Checks that a tree of values or objects turned into archive bytes comes back equal, with the
 * same number types, and that bytes which do not form an archive are refused. The round-trip tests
 * archive a tree, read it back and compare both the values and the text from typed(). Two small
 * object classes cover the object path: Pet can encode itself, Rock cannot. The corruption test
 * damages a good archive byte by byte, then uses withCrc() to seal hand-written bodies, so that
 * their contents are what is wrong and not their checksum.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>

namespace ns {
namespace {

// Value text that also shows every number's C type, so tests see lost tags.
std::string typed(const Value& v) {
  // Containers recurse and end each element with a comma, so an array holding only UINT64_MAX
  // gives "[Q:18446744073709551615,]". The text is only compared with other output of this
  // function, never parsed, so the trailing comma does no harm.
  switch (v.kind()) {
    case ValueKind::Number:
      return std::string(1, v.objCType()) + ":" + v.stringValue();
    case ValueKind::Array: {
      std::string s = "[";
      for (const auto& i : v.items())
        s += typed(i) + ",";
      return s + "]";
    }
    case ValueKind::Dictionary: {
      std::string s = "{";
      for (const auto& [k, i] : v.entries())
        s += k + "=" + typed(i) + ",";
      return s + "}";
    }
    case ValueKind::Date:
      return "date:" + formatDouble(v.dateValue());
    default:
      return std::string(v.kindName()) + ":" + v.description();
  }
}

Value sampleTree() {
  // The numbers sit where a narrower or signed type would lose them: 4000000000 is above the int32
  // maximum of 2147483647, and UINT64_MAX does not fit int64. The data bytes need the explicit
  // length 3, because a plain C string would end at the leading zero byte. The nested list holds a
  // nil as an element, which must keep its place.
  return Value::dict({
      {"numbers", Value::array({true, false, int8_t{-8}, uint8_t{250}, int16_t{-16000},
                                uint16_t{65000}, int32_t{-2000000000}, uint32_t{4000000000u},
                                INT64_MIN, UINT64_MAX, 0.1f, -0.0, 1e300})},
      {"text", "中文 and \xF0\x9F\x98\x80"},
      {"empty", ""},
      {"data", Value::data(std::string("\0\x01\xff", 3))},
      {"when", Value::date(1441296741.25)},
      {"null", Value::null()},
      {"nested", Value::dict({{"list", Value::array({Value(), Value::dict()})}})},
  });
}

TEST(KeyedArchiverTest, ValueTreesRoundTripWithTheirTypes) {
  Value tree = sampleTree();
  auto bytes = KeyedArchiver::archivedDataWithRootObject(tree);
  ASSERT_TRUE(bytes.ok());
  auto back = KeyedArchiver::unarchiveObject(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_EQ(*back, tree);
  EXPECT_EQ(typed(*back), typed(tree));

  // Under an explicit key; the root key then holds nothing.
  auto keyed = KeyedArchiver::archivedData(tree, "SomeKeyValue");
  ASSERT_TRUE(keyed.ok());
  // The same key must be given for reading as for writing.
  EXPECT_EQ(typed(*KeyedArchiver::unarchiveObject(*keyed, "SomeKeyValue")), typed(tree));
  EXPECT_TRUE(KeyedArchiver::unarchiveObject(*keyed)->isNil());

  // Scalars and nil as roots.
  for (const Value& v : {Value(), Value("popupmsg"), Value(uint16_t{7})}) {
    auto b = KeyedArchiver::archivedDataWithRootObject(v);
    EXPECT_EQ(typed(*KeyedArchiver::unarchiveObject(*b)), typed(v));
  }
}

TEST(KeyedArchiverTest, BytesAreDeterministic) {
  // The two dictionaries differ only in the order their keys are listed, which must not reach the
  // bytes.
  Value a = Value::dict({{"b", 1}, {"a", Value::array({"x", 2.5})}});
  Value b = Value::dict({{"a", Value::array({"x", 2.5})}, {"b", 1}});
  EXPECT_EQ(*KeyedArchiver::archivedDataWithRootObject(a),
            *KeyedArchiver::archivedDataWithRootObject(b));
  EXPECT_EQ(*KeyedArchiver::archivedDataWithRootObject("popupmsg"),
            *KeyedArchiver::archivedDataWithRootObject(std::string("popupmsg")));
  // The number's C type is part of the archive, so an int 1 and an int64 1 must give different
  // bytes although their values are equal.
  EXPECT_NE(*KeyedArchiver::archivedDataWithRootObject(Value(1)),
            *KeyedArchiver::archivedDataWithRootObject(Value(int64_t{1})));
}

// A codable object for the tests. encodeWithCoder and initWithCoder must use the same key strings,
// since a field is found again only by its key.
class Pet : public Object, public Coding {
 public:
  std::string name;
  int32_t age = 0;
  // Encoded like any other field, so the refusal happens on reading: archiving still succeeds, and
  // initWithCoder returns false when it finds the flag set.
  bool refuse = false;
  Value friends;
  std::shared_ptr<Pet> self;  // set to make a cycle

  std::string className() const override { return "Pet"; }
  void encodeWithCoder(Coder& c) const override {
    c.encodeValue(name, "name");
    c.encodeValue(age, "age");
    c.encodeValue(refuse, "refuse");
    c.encodeValue(friends, "friends");
    // Written only when set and not read back by initWithCoder; its one use is to make the encoder
    // meet the same object again.
    if (self)
      c.encodeValue(self, "self");
  }
  bool initWithCoder(const Coder& c) override {
    // Tested before any field is filled in, so a refusing object is left with its defaults.
    if (c.decodeValue("refuse").boolValue())
      return false;
    name = c.decodeValue("name").string();
    age = c.decodeValue("age").intValue();
    friends = c.decodeValue("friends");
    return true;
  }
};

// An Object without Coding, so the archiver has no way to encode it.
class Rock : public Object {
 public:
  std::string className() const override { return "Rock"; }
};

TEST(KeyedArchiverTest, CodingObjectsRoundTrip) {
  // The name must equal what className() returns. The factory supplies a blank Pet, which
  // initWithCoder then fills.
  KeyedArchiver::registerClass("Pet", [] { return std::make_shared<Pet>(); });
  auto rex = std::make_shared<Pet>();
  rex->name = "Rex";
  rex->age = 3;
  auto tom = std::make_shared<Pet>();
  tom->name = "Tom";
  // Tom is reached only through Rex's friends, so this covers an object encoded from inside
  // another object's encodeWithCoder.
  rex->friends = Value::array({tom});

  auto bytes = KeyedArchiver::archivedDataWithRootObject(Value::dict({{"pet", rex}}));
  ASSERT_TRUE(bytes.ok());
  auto back = KeyedArchiver::unarchiveObject(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  auto pet = (*back)["pet"].objectAs<Pet>();
  ASSERT_TRUE(pet);
  // Decoding must build a new object and not hand back the one that was archived.
  EXPECT_NE(pet, rex);
  EXPECT_EQ(pet->name, "Rex");
  EXPECT_EQ(pet->age, 3);
  EXPECT_EQ(pet->friends.at(0).objectAs<Pet>()->name, "Tom");

  // An object that refuses its coder decodes as nil.
  rex->refuse = true;
  EXPECT_TRUE(
      KeyedArchiver::unarchiveObject(*KeyedArchiver::archivedDataWithRootObject(rex))->isNil());
}

TEST(KeyedArchiverTest, UnarchivableValuesGiveAnError) {
  auto rock = KeyedArchiver::archivedDataWithRootObject(Value::array({std::make_shared<Rock>()}));
  ASSERT_FALSE(rock.ok());
  EXPECT_EQ(rock.error().code, kCoderInvalidValueError);

  auto loop = std::make_shared<Pet>();
  loop->self = loop;
  auto cyc = KeyedArchiver::archivedDataWithRootObject(loop);
  // The object owns itself through this pointer, so it would never be freed. The link is cut after
  // archiving, which needs the cycle, and before the assertion, which may leave the test early.
  loop->self.reset();
  ASSERT_FALSE(cyc.ok());
  EXPECT_NE(cyc.error().localizedDescription().find("cycle"), std::string::npos);
}

// Seals a body as an archive: the four magic letters, version byte 1, the body, then a CRC-32 over
// everything before it. Without a matching checksum the bad bodies could be refused before their
// contents are looked at.
std::string withCrc(std::string body) {
  std::string bytes = "OVKA\x01" + body;
  uint32_t c = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0),
                                           reinterpret_cast<const Bytef*>(bytes.data()),
                                           static_cast<uInt>(bytes.size())));
  // The checksum goes out lowest byte first: 0x11223344 is appended as 44 33 22 11.
  for (int i = 0; i < 4; ++i)
    bytes += static_cast<char>((c >> (8 * i)) & 0xFF);
  return bytes;
}

TEST(KeyedArchiverTest, UnreadableBytesGiveAnErrorNeverACrash) {
  const Data good = *KeyedArchiver::archivedDataWithRootObject(sampleTree());
  // A failed ASSERT returns from this lambda only, so the loops below go on to the next input.
  auto expectError = [](const Data& bytes, const std::string& what) {
    auto r = KeyedArchiver::unarchiveCoder(bytes);
    ASSERT_FALSE(r.ok()) << what;
    EXPECT_EQ(r.error().code, kCoderReadCorruptError) << what;
  };
  // Every truncation and every single flipped byte.
  for (size_t n = 0; n < good.size(); ++n)
    expectError(good.substr(0, n), "prefix");
  // One bit changes per round, in the header, the body and the checksum alike. A CRC-32 detects
  // any single changed bit.
  for (size_t i = 0; i < good.size(); ++i) {
    Data bad = good;
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    expectError(bad, "flip at " + std::to_string(i));
  }
  // Foreign bytes, a newer version, and well-sealed archives with bad insides.
  std::string deep;
  for (int i = 0; i < 100000; ++i)
    deep += "a\x01";
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x01"
  // directly before "b" would be read as one longer escape. In the Unknown case the literal ends
  // at its own zero byte when it is joined, so the appended string supplies the single zero that
  // is really there.
  const Data cases[] = {
      "{\"root\":1}",
      "OVKA\x02" + good.substr(5),
      good + "x",
      withCrc("\x01\x04roota\xff\xff\xff\xff\x0f"),  // absurd array count
      withCrc("\x01\x04rootY"),                      // unknown tag
      withCrc("\x01\x04rootB\x02"),                  // bool out of range
      withCrc("\x02\x01"
              "bz\x01"
              "az"),  // keys out of order
      withCrc("\x01\x04rooto\x07Unknown\x00" + std::string(1, '\0')),
      withCrc("\x01\x04root" + deep),  // nesting far too deep
      withCrc("\x01\x04rootz") + "",
  };
  for (size_t i = 0; i + 1 < std::size(cases); ++i)
    expectError(cases[i], "case " + std::to_string(i));
  // The last one is well formed: its root is nil.
  EXPECT_TRUE(KeyedArchiver::unarchiveObject(cases[std::size(cases) - 1])->isNil());
}

}  // namespace
}  // namespace ns
