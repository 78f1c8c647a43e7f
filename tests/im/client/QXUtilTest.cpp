// Text, dictionary and data helpers of the client: app keys, the lenient
// Base64 codec, deciphering texts of the previous version, the cache folder
// and its file names, re-rooted paths, the work folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "im/client/QXDataUtil.h"
#include "im/client/QXDictionaryUtil.h"
#include "im/client/QXOptions.h"
#include "im/client/QXStringUtil.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/Digits.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "tests/im/client/ClientFixture.h"

namespace {

// Turns pairs of hex digits into bytes: "8e" becomes 8 * 16 + 14 = 142. The loop needs a full
// pair, so an odd last digit is dropped. The text is expected to hold hex digits only.
ns::Data fromHex(const std::string& hex) {
  ns::Data out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(ns::hexDigitValue(hex[i]) * 16 + ns::hexDigitValue(hex[i + 1])));
  return out;
}

// A path without attributes gives 0, which matches none of the modes the tests expect, so a
// missing file fails the comparison instead of crashing.
mode_t modeOf(const std::string& path) {
  auto attributes = ns::FileManager::attributes(path);
  return attributes ? attributes->permissions : 0;
}

using UtilTest = qxtest::ClientFixture;

// Only the number of signs counts, not what surrounds them: "#" alone is valid, while none or two
// are not.
TEST_F(UtilTest, AppKeyHoldsExactlyOneNumberSign) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a#b", true}, {"#", true}, {"a#b#c", false}, {"", false}, {"ab", false}};
  for (const auto& [text, valid] : cases)
    EXPECT_EQ(QXStringUtil::isAppkey(text), valid) << '"' << text << '"';
}

TEST_F(UtilTest, TextConversionsAndTrimming) {
  EXPECT_EQ(QXStringUtil::toStdString(ns::Value("abc")), "abc");
  // A nil value and a JSON null both become empty text, so callers need no check of their own.
  EXPECT_EQ(QXStringUtil::toStdString(ns::Value()), "");
  EXPECT_EQ(QXStringUtil::toStdString(ns::Value::null()), "");
  EXPECT_EQ(QXStringUtil::stdToNSString("h\xc3\xa9"), "h\xc3\xa9");
  // The last byte opens a two-byte UTF-8 sequence that is never finished. The whole text is given
  // up, not just the broken end.
  EXPECT_EQ(QXStringUtil::stdToNSString("bad \xc3"), "");
  EXPECT_EQ(QXStringUtil::charToStdString(nullptr), "");
  // The leading three bytes are the ideographic space U+3000, so trimming covers Unicode white
  // space and not only ASCII. The space between the words stays.
  EXPECT_EQ(QXStringUtil::trimWhiteSpace("\xe3\x80\x80 user name\r\n\t"), "user name");
  EXPECT_EQ(QXStringUtil::trimWhiteSpace(" \n "), "");
}

TEST_F(UtilTest, Base64DecodingIsLenient) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Characters outside the alphabet are skipped and the rest is read in groups of four, six bits
  // each. "TWFuTQ" gives three bytes for "TWFu" and one for "TQ", whose 12 bits hold a single full
  // byte. A lone "T" has only 6 bits and gives none. Where no byte results the answer is nullopt
  // and not empty data, even for empty text.
  const std::vector<Case> cases = {
      {"TWFu", "Man"},
      {"TW\nFu\r\n", "Man"},
      {" T W F u ", "Man"},
      {"TW==", "M"},       // padding skipped: two characters give one byte
      {"TWE=", "Ma"},      // three give two
      {"TW=Fu", "Man"},    // padding inside the text is skipped too
      {"TWFuTQ", "ManM"},
      {"T", std::nullopt},  // one character gives nothing
      {"====", std::nullopt},
      {"", std::nullopt},
      {"!!!! \xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(QXDataUtil::dataWithBase64EncodedString(c.text), c.bytes);
    // The string helper must agree with the data helper in every case, including those that give
    // nothing.
    EXPECT_EQ(QXStringUtil::base64DecodedData(c.text), c.bytes);
  }
}

TEST_F(UtilTest, Base64EncodingWrapsWholeGroupsOnly) {
  struct Case {
    std::string bytes;
    uint64_t width;
    const char* text;
  };
  // The width is rounded down to a multiple of four, and 0 means no breaks. A break follows each
  // full line made of whole groups, even at the very end: "Man" at width 4 ends in one. A padded
  // last group gets none, so "M" at width 4 stays "TQ==".
  const std::vector<Case> cases = {
      {"Man", 0, "TWFu"},
      {"Man", 4, "TWFu\r\n"},
      {"Man", 5, "TWFu\r\n"},  // rounded down to 4
      {"Man", 3, "TWFu"},      // rounded down to 0
      {"M", 4, "TQ=="},
      {"Ma", 4, "TWE="},
      {"ManMa", 4, "TWFu\r\nTWE="},
      {"ManMan", 8, "TWFuTWFu\r\n"},
      {"ManManM", 8, "TWFuTWFu\r\nTQ=="},
      {"", 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes + " / " + std::to_string(c.width));
    EXPECT_EQ(QXDataUtil::base64EncodedString(c.bytes, c.width), c.text);
  }
}

TEST_F(UtilTest, Aes256EcbMatchesThePublishedBlock) {
  const ns::Data key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const ns::Data plain = fromHex("00112233445566778899aabbccddeeff");
  const ns::Data published = fromHex("8ea2b7ca516745bfeafc49904b496089");
  // The published block, then the cipher of a whole padding block.
  const auto padding = ns::crypto::aesEncrypt("", key, "", ns::crypto::Mode::ECB);
  // Enciphering empty text gives one block of pure padding. ECB treats blocks independently, so
  // this block can be appended to the published one, and deciphering strips it and leaves the 16
  // plain bytes.
  ASSERT_TRUE(padding);
  EXPECT_EQ(QXDataUtil::aes256Decrypt(published + *padding, key), plain);
  // Only the first 32 key bytes count; a shorter key or a cut block fails.
  EXPECT_EQ(QXDataUtil::aes256Decrypt(published + *padding, key + "extra"), plain);
  // A 16-byte key is refused, not taken as a key for the smaller cipher.
  EXPECT_EQ(QXDataUtil::aes256Decrypt(published + *padding, key.substr(0, 16)), std::nullopt);
  // 15 bytes are not a whole number of 16-byte blocks, so the input is refused.
  EXPECT_EQ(QXDataUtil::aes256Decrypt(published.substr(0, 15), key), std::nullopt);
}

TEST_F(UtilTest, LegacyTextsDecipherWithTheKeySetting) {
  // The inverse of aes256Base64Decrypt, built from parts tested above. A wrap of 0 gives one
  // unbroken line.
  auto encipher = [](const std::string& plain, const ns::Data& key, uint64_t wrap = 0) {
    auto cipher = ns::crypto::aesEncrypt(plain, key, "", ns::crypto::Mode::ECB);
    return QXDataUtil::base64EncodedString(cipher.value(), wrap);
  };
  const ns::Data legacy = kQXDefaultLegacyDecryptionKey;
  // The cipher needs 32 key bytes and a shorter key would fail, so the rest of the test depends on
  // this length.
  ASSERT_EQ(legacy.size(), 32u);
  EXPECT_EQ(QXStringUtil::legacyDecryptionKey(), legacy);
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt(encipher("pa55word", legacy)), "pa55word");
  // Trailing zero bytes go; line breaks of wrapped Base64 are skipped.
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt(encipher(std::string("abc\0\0", 5), legacy, 4)),
            "abc");
  // A text made of zero bytes only is trimmed down to nothing.
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt(encipher(std::string(3, '\0'), legacy)), "");
  // Failures read as empty text here, unlike the nullopt of the data helper, so a caller cannot
  // tell them from an empty secret.
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt(""), "");
  // The lenient decoder does find 14 usable characters in this, which make 10 bytes. That is no
  // whole block, so deciphering is what fails.
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt("not base64 at all!"), "");
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt("%%%%"), "");

  const ns::Data other(32, 'k');
  // The setting replaces the built-in key and does not add to it: texts under the old key stop
  // deciphering, as the third line below shows.
  QXStringUtil::setLegacyDecryptionKey(other);
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt(encipher("pa55word", other)), "pa55word");
  EXPECT_EQ(QXStringUtil::aes256Base64Decrypt(encipher("pa55word", legacy)), "");
  // Clearing the setting brings the default back, which also keeps the changed key from reaching
  // later tests.
  QXStringUtil::setLegacyDecryptionKey(std::nullopt);
  EXPECT_EQ(QXStringUtil::legacyDecryptionKey(), legacy);
}

TEST_F(UtilTest, DictionaryGettersSurviveNullsAndOddKinds) {
  auto dict = ns::JSON::parse(R"({"n": 42, "f": 2.5, "s": "17", "t": "x", "z": null,
                                   "a": [1], "big": 3000000000})")
                  .value();
  struct Case {
    const char* key;
    const char* text;
    int64_t integer;
    int32_t intValue;
    double real;
  };
  // The integer getters cut fractions off, so 2.5 gives 2. Null, an array, a missing key and text
  // without digits give the empty or zero value. "big" does not fit 32 bits: the int getter wraps
  // it to 3000000000 - 4294967296 = -1294967296, while the 64-bit getters keep it.
  const std::vector<Case> cases = {
      {"n", "42", 42, 42, 42},
      {"f", "2.5", 2, 2, 2.5},
      {"s", "17", 17, 17, 17},  // digit texts give their number
      {"t", "x", 0, 0, 0},
      {"z", "", 0, 0, 0},
      {"a", "", 0, 0, 0},
      {"missing", "", 0, 0, 0},
      {"big", "3000000000", 3000000000LL, static_cast<int32_t>(3000000000LL), 3e9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(QXDictionaryUtil::safeStringValueForKey(dict, c.key), c.text);
    EXPECT_EQ(QXDictionaryUtil::safeIntegerValueForKey(dict, c.key), c.integer);
    EXPECT_EQ(QXDictionaryUtil::safeLongLongValueForKey(dict, c.key), c.integer);
    EXPECT_EQ(QXDictionaryUtil::safeIntValueForKey(dict, c.key), c.intValue);
    EXPECT_DOUBLE_EQ(QXDictionaryUtil::safeDoubleValueForKey(dict, c.key), c.real);
  }
  // The object getter turns a JSON null into nil but passes containers such as the array through.
  EXPECT_TRUE(QXDictionaryUtil::safeObjectForKey(dict, "z").isNil());
  EXPECT_TRUE(QXDictionaryUtil::safeObjectForKey(dict, "a").isArray());
  // The dictionary itself may be nil or null as well; the getters then act as if the key were
  // missing.
  EXPECT_EQ(QXDictionaryUtil::safeStringValueForKey(ns::Value(), "n"), "");
  EXPECT_EQ(QXDictionaryUtil::safeIntValueForKey(ns::Value::null(), "n"), 0);
}

TEST_F(UtilTest, WorkFolderIsMadePrivateAndKeptOutOfBackups) {
  auto options = QXOptions::optionsWithAppkey("org#app");
  const std::string path = options->workPath();
  EXPECT_EQ(path, ns::AppHome::documents() + "/TamariskoSDK");
  EXPECT_TRUE(ns::FileManager::isDirectory(path));
  // Only the owner may enter, read or write the folder.
  EXPECT_EQ(modeOf(path), 0700u);
  std::error_code error;
  auto mark = ns::FileManager::extendedAttribute(path, "com.apple.MobileBackup", &error);
  // Some file systems cannot store the mark at all. The test is then skipped, which also leaves
  // out the checks below.
  if (error == std::errc::operation_not_supported)
    GTEST_SKIP() << "no user extended attributes on this file system";
  EXPECT_EQ(mark, ns::Data(1, '\x01'));

  options->setWorkPath(home + "/elsewhere");
  EXPECT_EQ(options->workPath(), home + "/elsewhere");
}

TEST_F(UtilTest, CacheFilesNeverShareAName) {
  auto options = QXOptions::optionsWithAppkey("org#app");
  // Set before the client is initialized, because the cache folder is looked up below this path.
  options->setWorkPath(home + "/work");
  ASSERT_FALSE(QXClient::sharedClient().initializeSDKWithOptions(options));
  // Freezes the clock at a known millisecond, since file names are built from it. Every name below
  // therefore competes for 1700000000123.
  dispatch::Clock::setWallTime(dispatch::Clock::WallTime(std::chrono::milliseconds(1700000000123)));

  const std::string buffer = QXStringUtil::dataBufferPath();
  EXPECT_EQ(buffer, home + "/work/chatbuffer");
  EXPECT_EQ(modeOf(buffer), 0700u);
  // The clock stands still: the second name of the millisecond gains a counter.
  const std::string first = QXStringUtil::cacheFilePath(false);
  const std::string second = QXStringUtil::cacheFilePath(false);
  // The prefix already makes this name unique, so no counter is added; the same goes for the
  // extension on the next line.
  const std::string thumb = QXStringUtil::cacheFilePath(true);
  const std::string photo = QXStringUtil::cacheFilePath(false, ".jpg");
  EXPECT_EQ(first, buffer + "/1700000000123");
  EXPECT_EQ(second, buffer + "/1700000000123_1");
  EXPECT_EQ(thumb, buffer + "/thumb_1700000000123");
  EXPECT_EQ(photo, buffer + "/1700000000123.jpg");
  // A suffix with path separators is dropped, so the name cannot lead out of the folder. The plain
  // name and "_1" are both taken by then, which gives "_2".
  EXPECT_EQ(QXStringUtil::cacheFilePath(false, "/../x"), buffer + "/1700000000123_2");
  // The files exist as soon as their names are handed out. That is what reserves a name, and they
  // are readable and writable by the owner only.
  for (const auto& path : {first, second, thumb, photo}) {
    EXPECT_TRUE(ns::FileManager::exists(path)) << path;
    EXPECT_EQ(modeOf(path), 0600u) << path;
  }
}

TEST_F(UtilTest, StoredPathsMoveUnderTheCurrentHome) {
  auto options = QXOptions::optionsWithAppkey("org#app");
  ASSERT_FALSE(QXClient::sharedClient().initializeSDKWithOptions(options));
  const std::string root = ns::AppHome::root();
  const std::string work = options->workPath();
  // A path below the current work folder stays as it is. Otherwise the part from the last
  // "/Documents/" on is put under the present home, so "x/Documents/a.jpg" loses its "x".
  // "Library" is tried only without a "Documents", which is why "/Documents/x/Library/b" keeps its
  // whole tail. A path with neither is returned unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {work + "/chatbuffer/1", work + "/chatbuffer/1"},
      {"/var/old/Documents/a.jpg", root + "/Documents/a.jpg"},
      {"/var/old/Documents/x/Documents/a.jpg", root + "/Documents/a.jpg"},
      {"/var/old/Library/Caches/v.amr", root + "/Library/Caches/v.amr"},
      {"/var/old/Documents/x/Library/b", root + "/Documents/x/Library/b"},
      {"/tmp/loose.txt", "/tmp/loose.txt"},
  };
  for (const auto& [stored, now] : cases)
    EXPECT_EQ(QXStringUtil::resetLocalPath(stored), now) << stored;
}

}  // namespace
