/*
 * Checks the reading of XML property lists into values, from text and from a file. One large
 * document covers the kinds of element with their edge values, and a table of small broken
 * documents must each give the same domain and code. The file test writes a real file into a
 * temporary directory and checks that a missing file is told apart by its own error code.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/foundation/FileManager.h"

namespace ns {
namespace {

TEST(PropertyListTest, ReadsEveryKindOfValue) {
  // The document carries its edge cases in place: the key "n" comes twice, the integers reach both
  // ends of their range, and the base64 text is broken over two lines with indentation that the
  // reader must skip.
  auto r = PropertyList::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/plist.dtd">
<plist version="1.0">
<dict>
  <key>AutoLogin</key><true/>
  <key>off</key><false/>
  <key>username</key><string>Al &amp; &lt;b&gt; 张</string>
  <key>empty</key><string/>
  <key>n</key><integer>-42</integer>
  <key>min</key><integer>-9223372036854775808</integer>
  <key>big</key><integer>18446744073709551615</integer>
  <key>r</key><real>2.5</real>
  <key>inf</key><real>-inf</real>
  <key>bytes</key><data>
    aGVs
    bG8=
  </data>
  <key>when</key><date>2015-09-04T00:12:21Z</date>
  <key>list</key><array><integer>1</integer><array/><dict/></array>
  <key>n</key><integer>7</integer>
</dict>
</plist>)");
  ASSERT_TRUE(r.ok()) << r.error().localizedDescription();
  const Value& v = *r;
  EXPECT_TRUE(v["AutoLogin"].isBool());
  EXPECT_TRUE(v["AutoLogin"].boolValue());
  EXPECT_FALSE(v["off"].boolValue());
  EXPECT_EQ(v["username"].string(), "Al & <b> 张");
  // An element without content is still a string, not a missing value.
  EXPECT_TRUE(v["empty"].isString());
  EXPECT_EQ(v["n"].longLongValue(), 7);  // a repeated key keeps the last value
  EXPECT_EQ(v["min"].longLongValue(), INT64_MIN);
  // 18446744073709551615 is above the int64 maximum, so the number must switch to the unsigned
  // type instead of wrapping or becoming a double.
  EXPECT_EQ(v["big"].objCType(), 'Q');
  EXPECT_EQ(v["big"].unsignedLongLongValue(), UINT64_MAX);
  EXPECT_EQ(v["r"].objCType(), 'd');
  EXPECT_EQ(v["r"].doubleValue(), 2.5);
  EXPECT_TRUE(std::isinf(v["inf"].doubleValue()));
  EXPECT_EQ(v["bytes"].dataValue(), "hello");
  // Dates are seconds since 1970 in UTC: midnight of that day is 1441324800, and 12 minutes 21
  // seconds add 741.
  EXPECT_EQ(v["when"].dateValue(), 1441325541.0);
  ASSERT_EQ(v["list"].count(), 3u);
  EXPECT_TRUE(v["list"].at(1).isArray());
  EXPECT_TRUE(v["list"].at(2).isDictionary());

  // A value element alone is a document too.
  auto bare = PropertyList::parse("<array><string>x</string></array>");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->at(0).string(), "x");
}

TEST(PropertyListTest, RefusesWhatIsNotAPropertyList) {
  // Each entry breaks one rule, so a failure names the rule that was lost. The integer
  // -9223372036854775809 is one below the int64 minimum and must be refused, not clamped; the date
  // has a month 13.
  const char* cases[] = {
      "",
      "not xml",
      "<plist><dict><key>a</key></dict></plist>",                     // key without value
      "<plist><dict><string>a</string></dict></plist>",               // value without key
      "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",  // two keys
      "<plist><array><key>a</key></array></plist>",                   // key outside a dict
      "<plist><string>a</string><string>b</string></plist>",          // two values
      "<plist></plist>",                                              // no value
      "<plist><dict>loose text</dict></plist>",
      "<plist><foo/></plist>",
      "<plist><string><string/></string></plist>",
      "<plist><true>x</true></plist>",
      "<plist><integer>12a</integer></plist>",
      "<plist><integer>-9223372036854775809</integer></plist>",
      "<plist><integer></integer></plist>",
      "<plist><real>1.5x</real></plist>",
      "<plist><data>!!!</data></plist>",
      "<plist><date>2015-13-04T00:12:21Z</date></plist>",
      "<plist><dict><key>a</key><string>unclosed</dict></plist>",
      // A declared entity is never expanded.
      "<!DOCTYPE plist [<!ENTITY e \"boom\">]><plist><string>&e;</string></plist>",
  };
  for (const char* text : cases) {
    auto r = PropertyList::parse(text);
    ASSERT_FALSE(r.ok()) << text;
    // Domain and code are the same for every kind of damage, so a caller needs only one check for
    // unreadable content.
    EXPECT_EQ(r.error().domain, kCocoaErrorDomain);
    EXPECT_EQ(r.error().code, kReadCorruptError) << text;
  }

  std::string deep;
  // Because of the <=, this opens kMaxDepth + 1 arrays, one level more than the limit.
  for (size_t i = 0; i <= PropertyList::kMaxDepth; ++i)
    deep += "<array>";
  EXPECT_FALSE(PropertyList::parse(deep).ok());
}

TEST(PropertyListTest, ReadsFilesAndTellsAMissingOne) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("plist-test-" + std::to_string(::getpid()));
  // The directory has to exist before the file is written into it.
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "settings.plist").string();
  ASSERT_TRUE(FileManager::writeAtomically(path,
                                           "<plist><dict><key>k</key><integer>3</integer>"
                                           "</dict></plist>"));
  auto r = PropertyList::readFile(path);
  // Reading needs the file to have parsed, so the value is taken from the result only after this
  // check.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["k"].intValue(), 3);

  auto missing = PropertyList::readFile((dir / "none.plist").string());
  ASSERT_FALSE(missing.ok());
  // A missing file has a code of its own, so a caller can treat "not there yet" differently from a
  // damaged file.
  EXPECT_EQ(missing.error().code, 260);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ns
