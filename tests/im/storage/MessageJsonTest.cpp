/*
 * Pins the JSON text that QXMessagePrivate writes for a message and what it reads back from
 * well-formed, odd and broken text. Messages are built in memory, written by bodiesToJson and
 * compared as exact strings, so member order, escaping and number form count as part of the
 * format. The text then goes through messageFromJson, or through readJson where the error text
 * matters, and the resulting bodies and attributes are examined. Tests share no state; those that
 * need local files make their own TempDir.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"
#include "tests/im/runtime/TempDir.h"
#include "tests/support/HostileJson.h"

namespace quillon {
namespace {

using Body = QXMessageBody;
using testing::TempDir;

// Sender and receiver are fixed, so the expected texts built from it all open with the same "from"
// and "to". A null body is allowed and gives a message with an empty "bodies" array.
std::shared_ptr<QXMessage> message(std::shared_ptr<QXMessageBody> body) {
  return QXMessage::createSendMessage("u1", "u2", body, QXMessage::CHAT);
}

// With local set, the text also carries local paths and download states; without it they are left
// out.
std::string toJson(const std::shared_ptr<QXMessage>& m, bool local = true) {
  return QXMessagePrivate::bodiesToJson(*m, local);
}

// Returns null both when the count of bodies is not one and when the single body is of another
// type, so callers assert on the result before using it. The message itself must not be null, as
// it is dereferenced at once.
template <class T>
std::shared_ptr<T> onlyBody(const std::shared_ptr<QXMessage>& m) {
  auto bodies = m->bodies();
  if (bodies.size() != 1)
    return nullptr;
  return std::dynamic_pointer_cast<T>(bodies[0]);
}

// One case of the round trip: build makes a fresh message when called, and json is the exact text
// expected from it, local state included.
struct RoundTrip {
  const char* name;
  std::function<std::shared_ptr<QXMessage>()> build;
  const char* json;
};

// Every kind written with local state, read back and written again.
TEST(MessageJsonTest, RoundTripOfEveryBodyKind) {
  const RoundTrip cases[] = {
      {"text",
       [] {
         auto m = message(std::make_shared<QXTextMessageBody>("hi \xE4\xBD\xA0\t\"\x01"));
         // Attributes follow the bodies as an array of small objects, one for each key, rather
         // than as a single object.
         m->setAttribute("k", "v");
         return m;
       },
       R"({"from":"u1","to":"u2","bodies":[{"type":"txt","msg":"hi )"
       "\xE4\xBD\xA0"
       R"(\t\"\u0001"}],"ext":[{"k":"v"}]})"},
      {"command",
       [] {
         auto cmd = std::make_shared<QXCmdMessageBody>("refresh");
         cmd->setParams({{"a", "b"}});  // wire only: not in the JSON
         return message(cmd);
       },
       R"({"from":"u1","to":"u2","bodies":[{"type":"cmd","action":"refresh"}]})"},
      {"location",
       [] { return message(std::make_shared<QXLocationMessageBody>(39.9, 116.4, "Xicheng")); },
       R"({"from":"u1","to":"u2","bodies":[{"type":"loc","addr":"Xicheng","lat":39.9,"lng":116.4}]})"},
      {"location number forms",
       [] { return message(std::make_shared<QXLocationMessageBody>(-0.0, 1e30, "")); },
       R"({"from":"u1","to":"u2","bodies":[{"type":"loc","addr":"","lat":-0.0,"lng":1e30}]})"},
      {"file",
       [] {
         auto f = std::make_shared<QXFileMessageBody>();
         f->setRemotePath("http://f/1");
         f->setDisplayName("a.pdf");
         f->setSecretKey("s");
         f->setFileLength(12);
         f->setLocalPath("/tmp/a.pdf");
         // FAILED is written as 2. It does not trigger the size rule, so the length of 12 set
         // above stays, even if no file exists at the local path.
         f->setDownloadStatus(Body::FAILED);
         return message(f);
       },
       R"({"from":"u1","to":"u2","bodies":[{"type":"file","url":"http://f/1","filename":"a.pdf",)"
       R"("secret":"s","file_length":12,"localPath":"/tmp/a.pdf","attachmentDownloadStatus":2}]})"},
      {"voice",
       [] {
         // No secret key and no local path are set here: "secret" is then missing from the text,
         // while "localPath" is written as an empty string. The status is still the start value
         // PENDING, written as 3.
         auto v = std::make_shared<QXVoiceMessageBody>();
         v->setRemotePath("http://a/1");
         v->setDisplayName("v.amr");
         v->setDuration(3);
         v->setFileLength(1024);
         return message(v);
       },
       R"({"from":"u1","to":"u2","bodies":[{"type":"audio","url":"http://a/1","filename":"v.amr",)"
       R"("length":3,"file_length":1024,"localPath":"","attachmentDownloadStatus":3}]})"},
      {"image",
       [] {
         auto i = std::make_shared<QXImageMessageBody>();
         i->setRemotePath("http://i/1");
         i->setDisplayName("p.jpg");
         i->setSecretKey("s1");
         // Whole sizes must be written with a fraction, 640 as 640.0, because the reader ignores a
         // size whose members are integers.
         i->setSize({640, 480});
         i->setFileLength(2048);
         i->setLocalPath("/l/p.jpg");
         i->setDownloadStatus(Body::DOWNLOADING);
         i->setThumbnailRemotePath("http://i/t");
         i->setThumbnailSecretKey("s2");
         i->setThumbnailDisplayName("t.jpg");
         i->setThumbnailFileLength(100);
         // The thumbnail size has member names of its own, "thumbWidth" and "thumbHeight", so it
         // cannot be read with the names used for the image size.
         i->setThumbnailSize({64, 48.5});
         i->setThumbnailLocalPath("/l/t.jpg");
         i->setThumbnailDownloadStatus(Body::FAILED);
         return message(i);
       },
       R"({"from":"u1","to":"u2","bodies":[{"type":"img","url":"http://i/1","filename":"p.jpg",)"
       R"("secret":"s1","size":{"width":640.0,"height":480.0},"file_length":2048,)"
       R"("localPath":"/l/p.jpg","attachmentDownloadStatus":0,"thumb":"http://i/t",)"
       R"("thumb_secret":"s2","thumbFilename":"t.jpg","thumbFileLength":100,)"
       R"("thumbSize":{"thumbWidth":64.0,"thumbHeight":48.5},"thumbLocalPath":"/l/t.jpg",)"
       R"("thumbnailDownloadStatus":2}]})"},
      {"video",
       [] {
         auto v = std::make_shared<QXVideoMessageBody>();
         v->setRemotePath("http://v/1");
         v->setDisplayName("m.mp4");
         // For a video the thumbnail size is what goes into "size", with plain "width" and
         // "height"; there is no "thumbSize" as for an image.
         v->setThumbnailSize({320, 240});
         v->setDuration(15);
         v->setFileLength(4096);
         return message(v);
       },
       R"({"from":"u1","to":"u2","bodies":[{"type":"video","url":"http://v/1","filename":"m.mp4",)"
       R"("size":{"width":320.0,"height":240.0},"length":15,"file_length":4096,"localPath":"",)"
       R"("attachmentDownloadStatus":3,"thumb":"","thumbLocalPath":"","thumbnailDownloadStatus":3}]})"},
      {"two bodies in order",
       [] {
         auto m = message(std::make_shared<QXTextMessageBody>("first"));
         m->addBody(std::make_shared<QXCmdMessageBody>("second"));
         return m;
       },
       R"({"from":"u1","to":"u2","bodies":[{"type":"txt","msg":"first"},)"
       R"({"type":"cmd","action":"second"}]})"},
  };
  // A failed ASSERT_NE leaves the whole test, not just the current case, so the cases after it do
  // not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string json = toJson(c.build());
    EXPECT_EQ(json, c.json);
    auto back = QXMessagePrivate::messageFromJson(json);
    ASSERT_NE(back, nullptr);
    // Writing the message again and comparing text is stricter than comparing fields: -0.0 equals
    // 0.0 as a number, but a lost sign would show in the text.
    EXPECT_EQ(toJson(back), json);
    // The built message got a generated id, yet the one read back has an empty id: the JSON does
    // not carry it, and the reader does not make up a new one. The chat type is not in the text
    // either and comes back as CHAT.
    EXPECT_EQ(back->msgId(), "");
    EXPECT_EQ(back->chatType(), QXMessage::CHAT);
  }
}

// The same setters as in a local save, but written with local off: paths and download states must
// vanish, also for the thumbnail. Lengths and sizes stay even when zero, as "file_length":0 and
// "width":0.0 show.
TEST(MessageJsonTest, LocalStateOnlyWhenAsked) {
  auto f = std::make_shared<QXFileMessageBody>();
  f->setRemotePath("r");
  f->setLocalPath("/secret/local");
  auto img = std::make_shared<QXImageMessageBody>();
  img->setThumbnailLocalPath("/l/t");
  auto m = message(f);
  m->addBody(img);
  EXPECT_EQ(
      toJson(m, false),
      R"({"from":"u1","to":"u2","bodies":[{"type":"file","url":"r","filename":"","file_length":0},)"
      R"({"type":"img","url":"","filename":"","size":{"width":0.0,"height":0.0},"file_length":0}]})");
}

// An image text without any thumbnail member makes the reader use the image's own remote path and
// secret key for the thumbnail. Length and size have no such fallback and stay at zero.
TEST(MessageJsonTest, ImageWithoutThumbnailReadsTheImageAsThumbnail) {
  auto i = std::make_shared<QXImageMessageBody>();
  i->setRemotePath("http://i/1");
  i->setSecretKey("k");
  std::string json = toJson(message(i), false);
  // Makes sure that the writer left out the thumbnail members; otherwise the values below could
  // come from the text instead of the fallback.
  EXPECT_EQ(json.find("thumb"), std::string::npos);
  auto back = onlyBody<QXImageMessageBody>(QXMessagePrivate::messageFromJson(json));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->thumbnailRemotePath(), "http://i/1");
  EXPECT_EQ(back->thumbnailSecretKey(), "k");
  EXPECT_EQ(back->thumbnailFileLength(), 0);
  EXPECT_EQ(back->thumbnailSize(), Body::Size{});

  // A video has no such fallback.
  auto v = onlyBody<QXVideoMessageBody>(
      QXMessagePrivate::messageFromJson(R"({"bodies":[{"type":"video","url":"x","secret":"s"}]})"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->thumbnailRemotePath(), "");
  EXPECT_EQ(v->thumbnailSecretKey(), "");
}

// JSON has no notation for NaN or infinity, so writing them as they are would make the whole
// message unreadable. Coordinates come back as -999.0, the start value of a location, and the
// attribute as 0.0.
TEST(MessageJsonTest, NonFiniteNumbersKeepTheTextValid) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  auto m = message(std::make_shared<QXLocationMessageBody>(nan, INFINITY, "x"));
  auto img = std::make_shared<QXImageMessageBody>();
  img->setSize({nan, 1});
  m->addBody(img);
  m->setAttribute("d", nan);
  std::string json = toJson(m);
  auto back = QXMessagePrivate::messageFromJson(json);
  ASSERT_NE(back, nullptr) << json;
  auto loc = std::dynamic_pointer_cast<QXLocationMessageBody>(back->bodies().at(0));
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(loc->latitude(), -999.0);
  EXPECT_EQ(loc->longitude(), -999.0);
  // The address survives, which needs both coordinates to be in the text as fractional numbers,
  // since the reader takes it only together with them.
  EXPECT_EQ(loc->address(), "x");
  EXPECT_EQ(back->ext().at("d")->doubleValue(), 0.0);
}

// Writes one attribute for each kind, then reads them back. The text lists them sorted by key, not
// in the order they were set, and numbers come back in the narrowest kind that holds them, so the
// kind is not always the one that was set.
TEST(MessageJsonTest, ExtValuesOfEveryKind) {
  auto m = message(nullptr);
  m->setAttribute("b", true);
  m->setAttribute("i", int32_t{-5});
  // 3000000000 is above the INT32 limit of 2147483647 but below 4294967296, so it returns as
  // UINT32. The 7 below fits INT32 and returns as that, although it was set unsigned.
  m->setAttribute("u", uint32_t{3000000000u});
  m->setAttribute("us", uint32_t{7});
  // 8589934592 is 2 to the power of 33 and needs 64 bits, so it stays INT64; the 5 on the next
  // line shrinks to INT32.
  m->setAttribute("l", int64_t{8589934592});
  m->setAttribute("ls", int64_t{5});
  // A float has no form of its own in JSON and comes back as DOUBLE. 1.5 and 2.25 are exact in
  // binary, so their text is short and stable.
  m->setAttribute("f", 1.5f);
  m->setAttribute("d", 2.25);
  m->setAttribute("s", "text");
  // The content is written as an ordinary escaped string, and the extra member "IsJsonString" is
  // what tells the reader to give it back as JSONSTRING instead of STRING.
  m->setAttribute("j", QXJsonString(R"({"x":1})"));
  std::string json = toJson(m);
  EXPECT_EQ(json,
            R"({"from":"u1","to":"u2","bodies":[],"ext":[{"b":true},{"d":2.25},{"f":1.5},{"i":-5},)"
            R"({"j":"{\"x\":1}","IsJsonString":true},{"l":8589934592},{"ls":5},{"s":"text"},)"
            R"({"u":3000000000},{"us":7}]})");

  auto back = QXMessagePrivate::messageFromJson(json);
  ASSERT_NE(back, nullptr);
  // The kind and the text expected after reading; the text is what stringValue gives, so true
  // shows as "1".
  struct Expect {
    const char* key;
    QXAttributeValue::Type type;
    const char* text;
  } expects[] = {
      {"b", QXAttributeValue::BOOL, "1"},
      {"d", QXAttributeValue::DOUBLE, "2.25"},
      {"f", QXAttributeValue::DOUBLE, "1.5"},
      {"i", QXAttributeValue::INT32, "-5"},
      {"j", QXAttributeValue::JSONSTRING, R"({"x":1})"},
      {"l", QXAttributeValue::INT64, "8589934592"},
      {"ls", QXAttributeValue::INT32, "5"},
      {"s", QXAttributeValue::STRING, "text"},
      {"u", QXAttributeValue::UINT32, "3000000000"},
      {"us", QXAttributeValue::INT32, "7"},
  };
  auto ext = back->ext();
  // Catches surplus keys as well, for instance if "IsJsonString" were taken for an attribute.
  ASSERT_EQ(ext.size(), std::size(expects));
  for (const auto& e : expects) {
    // Must come before the lookups by operator[], which would insert an empty pointer for a
    // missing key and then have it dereferenced.
    ASSERT_TRUE(ext.count(e.key)) << e.key;
    EXPECT_EQ(ext[e.key]->type(), e.type) << e.key;
    EXPECT_EQ(ext[e.key]->stringValue(), e.text) << e.key;
  }
}

// A text the reader must accept, with the checks on its result. The text is a std::string because
// one case has a temporary path joined into it.
struct Lenient {
  std::string json;
  std::function<void(const QXMessage&)> check;
};

// Compares kind and text, so integers, doubles and JSON values can share one check. On a missing
// key the assertion leaves only this function, and the calling test goes on.
void expectAttr(const QXMessage& m,
                const std::string& key,
                QXAttributeValue::Type type,
                const std::string& text) {
  auto ext = m.ext();
  auto it = ext.find(key);
  ASSERT_NE(it, ext.end()) << key;
  EXPECT_EQ(it->second->type(), type) << key;
  EXPECT_EQ(it->second->stringValue(), text) << key;
}

// Feeds text that is valid JSON but not shaped as the writer would shape it. A message must come
// out in all these cases; what does not fit is dropped or left at its start value.
TEST(MessageJsonTest, ReaderLeniency) {
  using AV = QXAttributeValue;
  TempDir dir;  // holds no file: a local path in it is missing
  const Lenient cases[] = {
      {R"({"from":"a","to":"b","bodies":[]})",
       [](const QXMessage& m) {
         EXPECT_EQ(m.from(), "a");
         EXPECT_EQ(m.to(), "b");
         EXPECT_TRUE(m.bodies().empty());
         EXPECT_TRUE(m.ext().empty());
       }},
      {R"({"from":1,"to":["b"],"bodies":{}})",
       [](const QXMessage& m) {
         // Wrong kinds for "from", "to" and "bodies" count as empty. The member "bodies" still has
         // to be there, as a text without it gives no message.
         EXPECT_EQ(m.from(), "");
         EXPECT_EQ(m.to(), "");
         EXPECT_TRUE(m.bodies().empty());
       }},
      // Unusable elements are skipped, unknown words give text bodies.
      {R"({"bodies":[1,{},{"type":5},{"type":"weird","msg":"m"},{"type":"txt"},null]})",
       [](const QXMessage& m) {
         auto bodies = m.bodies();
         // Of the six elements, the number, the empty object, the numeric type and the null are
         // dropped. The unknown type "weird" and the "txt" without "msg" remain, which makes two.
         ASSERT_EQ(bodies.size(), 2u);
         EXPECT_EQ(std::static_pointer_cast<QXTextMessageBody>(bodies[0])->text(), "m");
         EXPECT_EQ(bodies[1]->type(), Body::TEXT);
       }},
      // The object form of ext; nested values become JSON strings.
      {R"({"bodies":[],"ext":{"a":"x","b":1,"c":{"y":[1, 2]},"d":null,"e":[]}})",
       [](const QXMessage& m) {
         expectAttr(m, "a", AV::STRING, "x");
         expectAttr(m, "b", AV::INT32, "1");
         // Nested values are written out anew rather than cut from the input, so the blank in [1,
         // 2] is gone.
         expectAttr(m, "c", AV::JSONSTRING, R"({"y":[1,2]})");
         expectAttr(m, "d", AV::JSONSTRING, "null");
         expectAttr(m, "e", AV::JSONSTRING, "[]");
       }},
      // "IsJsonString" marks strings whatever its value; odd elements skipped;
      // later keys replace earlier ones.
      {R"({"bodies":[],"ext":[{"k":"[1]","IsJsonString":false},1,"x",{},{"o":{"x":1}},)"
       R"({"n":null},{"a":1,"b":2},{"a":"z"}]})",
       [](const QXMessage& m) {
         // The five are k, o, n, a and b. An element with two members gives two attributes, and
         // "a" is counted once although it appears twice: first as 1, then as "z", which wins.
         EXPECT_EQ(m.ext().size(), 5u);
         expectAttr(m, "k", AV::JSONSTRING, "[1]");
         expectAttr(m, "o", AV::JSONSTRING, R"({"x":1})");
         expectAttr(m, "n", AV::JSONSTRING, "null");
         expectAttr(m, "a", AV::STRING, "z");
         expectAttr(m, "b", AV::INT32, "2");
       }},
      // Number ranges.
      {R"({"bodies":[],"ext":[{"i":-2147483648},{"u":4294967295},{"l":-9223372036854775808},)"
       R"({"big":18446744073709551615},{"huge":123456789012345678901234},{"e":1e2},{"f":0.5}]})",
       [](const QXMessage& m) {
         // These three are the outermost values of their kinds: the smallest INT32, the largest
         // UINT32 and the smallest INT64.
         expectAttr(m, "i", AV::INT32, "-2147483648");
         expectAttr(m, "u", AV::UINT32, "4294967295");
         expectAttr(m, "l", AV::INT64, "-9223372036854775808");
         // 18446744073709551615 fits an unsigned 64-bit integer but not INT64, and is dropped. The
         // longer number below fits no 64-bit integer and is kept as a double instead.
         EXPECT_EQ(m.ext().count("big"), 0u);
         expectAttr(m, "huge", AV::DOUBLE, "1.23457e+23");
         // An exponent makes a number a double even if its value is whole, so 1e2 is not an INT32.
         expectAttr(m, "e", AV::DOUBLE, "100");
         expectAttr(m, "f", AV::DOUBLE, "0.5");
       }},
      {R"({"bodies":[],"ext":"nothing"})",
       [](const QXMessage& m) { EXPECT_TRUE(m.ext().empty()); }},
      // Coordinates count only as fractional numbers, and the address only with them.
      {R"({"bodies":[{"type":"loc","addr":"x","lat":39,"lng":116},)"
       R"({"type":"loc","addr":7,"lat":39.5,"lng":116.0},{"type":"loc","addr":"y","lat":1.5}]})",
       [](const QXMessage& m) {
         auto b = m.bodies();
         // All three elements give a body, even if their coordinates are unusable. The first has
         // whole numbers, the second a numeric address, the third no longitude.
         ASSERT_EQ(b.size(), 3u);
         auto l0 = std::static_pointer_cast<QXLocationMessageBody>(b[0]);
         EXPECT_EQ(l0->latitude(), -999.0);
         EXPECT_EQ(l0->longitude(), -999.0);
         EXPECT_EQ(l0->address(), "");
         auto l1 = std::static_pointer_cast<QXLocationMessageBody>(b[1]);
         EXPECT_EQ(l1->latitude(), 39.5);
         EXPECT_EQ(l1->longitude(), 116.0);
         EXPECT_EQ(l1->address(), "");
         EXPECT_EQ(std::static_pointer_cast<QXLocationMessageBody>(b[2])->address(), "");
       }},
      // Members of the wrong type leave fields alone; the rest is read.
      {R"({"bodies":[{"type":"img","url":5,"filename":"p","file_length":"12",)"
       R"("size":{"width":640,"height":480.0},"thumbSize":{"thumbWidth":1.5,"thumbHeight":2.5},)"
       R"("attachmentDownloadStatus":1.0,"thumbFileLength":18446744073709551615}]})",
       [](const QXMessage& m) {
         auto b = std::static_pointer_cast<QXImageMessageBody>(m.bodies().at(0));
         EXPECT_EQ(b->remotePath(), "");
         EXPECT_EQ(b->displayName(), "p");
         EXPECT_EQ(b->fileLength(), 0);
         // One bad member spoils the pair: height is a proper 480.0, but width is the integer 640,
         // so neither is taken.
         EXPECT_EQ(b->size(), Body::Size{});
         EXPECT_EQ(b->thumbnailSize(), (Body::Size{1.5, 2.5}));
         // The value 1.0 is not an integer and is ignored, so it does not become SUCCEEDED as a
         // plain 1 would.
         EXPECT_EQ(b->downloadStatus(), Body::PENDING);
         EXPECT_EQ(b->thumbnailFileLength(), 0);
       }},
      {R"({"bodies":[{"type":"audio","length":9,"file_length":-1,"attachmentDownloadStatus":1,)"
       R"("localPath":")" + dir.file("missing.amr") + R"("}]})",
       [](const QXMessage& m) {
         auto b = std::static_pointer_cast<QXVoiceMessageBody>(m.bodies().at(0));
         EXPECT_EQ(b->duration(), 9);
         EXPECT_EQ(b->fileLength(), 0);  // size rule on a missing file
         // The missing file affects only the length; the status is taken from the text as it
         // stands.
         EXPECT_EQ(b->downloadStatus(), Body::SUCCEEDED);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto m = QXMessagePrivate::messageFromJson(c.json);
    ASSERT_NE(m, nullptr);
    c.check(*m);
  }
}

// Reading status 1 applies the size rule just as the setter does: a length that is not known is
// measured from the local file. The two files have 10 and 3 bytes, so mixing up a body with its
// thumbnail would show.
TEST(MessageJsonTest, SizeRuleReadsTheLocalFile) {
  TempDir dir;
  testing::writeFile(dir.file("p.jpg"), "0123456789");
  testing::writeFile(dir.file("t.jpg"), "abc");
  // The paths are joined in without escaping, so they must hold no quote or backslash. Neither
  // body has "thumbFileLength", and the video lacks "file_length" too.
  std::string json = R"({"bodies":[{"type":"img","file_length":0,"localPath":")" +
                     dir.file("p.jpg") + R"(","attachmentDownloadStatus":1,"thumbLocalPath":")" +
                     dir.file("t.jpg") +
                     R"(","thumbnailDownloadStatus":1},{"type":"video","localPath":")" +
                     dir.file("p.jpg") + R"(","attachmentDownloadStatus":1,"thumbLocalPath":")" +
                     dir.file("t.jpg") + R"(","thumbnailDownloadStatus":1}]})";
  auto m = QXMessagePrivate::messageFromJson(json);
  ASSERT_NE(m, nullptr);
  auto img = std::static_pointer_cast<QXImageMessageBody>(m->bodies().at(0));
  EXPECT_EQ(img->fileLength(), 10);
  EXPECT_EQ(img->thumbnailFileLength(), 3);
  auto video = std::static_pointer_cast<QXVideoMessageBody>(m->bodies().at(1));
  EXPECT_EQ(video->fileLength(), 10);
  // Only the status is checked for the video's thumbnail, and the length above stays 10, not 3.
  EXPECT_EQ(video->thumbnailDownloadStatus(), Body::SUCCEEDED);
}

// Text that is broken, is not an object, has no "bodies", holds a number too large for a double or
// nests too deeply must give null instead of a partly read message.
TEST(MessageJsonTest, MalformedTextGivesNoMessage) {
  const std::string deep = R"({"bodies":[],"ext":[{"k":)" + std::string(100000, '[');
  // These brackets are balanced, so this text is refused for its depth alone, whereas the one
  // above also breaks off unfinished.
  const std::string deepClosed =
      R"({"bodies":[],"ext":[{"k":)" + std::string(200, '[') + std::string(200, ']') + "}]}";
  // The case with an explicit length of 14 keeps the NUL after the 13 characters of {"bodies":[]}.
  // Without the length the string would end before the NUL and be a valid message.
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      "\"bodies\"",
      R"({"from":"a","to":"b"})",
      R"({"bodies":[])",
      R"({"bodies":[]} trailing)",
      R"({"bodies":[],"ext":[{"k":1e400}]})",
      R"({"bodies":[{"type":"txt","msg":"\ud800"}],)",
      std::string("{\"bodies\":[]}\0", 14),
      deep,
      deepClosed,
  };
  for (const auto& text : cases) {
    // Cut to 60 characters, so that a failure does not print a hundred thousand brackets.
    EXPECT_EQ(QXMessagePrivate::messageFromJson(text), nullptr) << text.substr(0, 60);
  }
  // Nesting within reason is kept as JSON text.
  auto ok = QXMessagePrivate::messageFromJson(R"({"bodies":[],"ext":[{"k":[[[[1]]]]}]})");
  ASSERT_NE(ok, nullptr);
  expectAttr(*ok, "k", QXAttributeValue::JSONSTRING, "[[[[1]]]]");
  // The limit counts every level, the message object and its "ext" included.
  const auto nested = [](int levels) {
    return R"({"bodies":[],"ext":[{"k":)" + std::string(levels - 3, '[') +
           std::string(levels - 3, ']') + "}]}";
  };
  // Together with the next line this fixes the limit from both sides: exactly kMaxDepth levels
  // pass, one more does not.
  EXPECT_NE(QXMessagePrivate::messageFromJson(nested(QXMessagePrivate::kMaxDepth)), nullptr);
  EXPECT_EQ(QXMessagePrivate::messageFromJson(nested(QXMessagePrivate::kMaxDepth + 1)), nullptr);
}

// A stored or received text holding a value made to crash or mislead a
// reader: the value is read as every JSON reader of the system reads it (an
// attribute of the sane value; an unsigned 64-bit integer dropped as the
// format says), or the whole text is no message, with the reason. Text that
// does not decode is not refused but repaired: U+FFFD in its place.
TEST(MessageJsonTest, HostileValuesReadSaneOrGiveNoMessageWithAReason) {
  using hostile::JsonValue;
  for (const auto& c : hostile::jsonValues()) {
    SCOPED_TRACE(c.name);
    const std::string text = R"({"from":"a","to":"b","bodies":[],"ext":[{"k":)" + c.text + "}]}";
    // Starts with empty fields, so that the checks after a refusal can tell whether the reader has
    // written anything into it.
    QXMessage m(std::string(), QXMessage::CHAT);
    std::string error;
    const bool read = QXMessagePrivate::readJson(text, m, &error);
    // Tested before the kind, because a value marked as refused may also have a repaired form, and
    // then the repaired string is what counts.
    if (c.repaired) {
      ASSERT_TRUE(read) << error;
      expectAttr(m, "k", QXAttributeValue::STRING, *c.repaired);
      EXPECT_EQ(m.from(), "a");
      continue;
    }
    if (c.kind == JsonValue::kRefused) {
      EXPECT_FALSE(read);
      EXPECT_EQ(QXMessagePrivate::messageFromJson(text), nullptr);
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      // A refusal must leave the message untouched. "from" stands ahead of the bad value in the
      // text, so a reader that filled in fields as it went along would fail here.
      EXPECT_TRUE(m.ext().empty());
      EXPECT_EQ(m.from(), "");
      continue;
    }
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(m.from(), "a");
    const auto ext = m.ext();
    const auto it = ext.find("k");
    switch (c.kind) {
      case JsonValue::kInteger:
        // Whatever integer notation the case uses, the value must come out as 0.
        expectAttr(m, "k", QXAttributeValue::INT32, "0");
        break;
      case JsonValue::kUnsigned:
        // Only the attribute is missing; the message itself was read, as the check of the sender
        // above shows.
        EXPECT_EQ(it, ext.end());
        break;
      case JsonValue::kDouble:
        // Six significant digits mean a relative error of at most 5e-6, half the tolerance used
        // below. For a value of 0 the tolerance is 0 too, so it must match exactly.
        ASSERT_NE(it, ext.end());
        EXPECT_EQ(it->second->type(), QXAttributeValue::DOUBLE);
        // Kept as text of six significant digits.
        EXPECT_NEAR(it->second->doubleValue(), c.number, std::fabs(c.number) * 1e-5);
        EXPECT_TRUE(std::isfinite(it->second->doubleValue()));
        break;
      default:
        expectAttr(m, "k", QXAttributeValue::STRING, c.string);
    }
  }
  // The same values in a body's members: a body of any kind reads or the
  // text is no message; nothing crashes.
  for (const auto& c : hostile::jsonValues()) {
    SCOPED_TRACE(c.name);
    // Puts the value into four places that expect a number: both coordinates, the image width and
    // the file length. If it is of the wrong kind there, the member is skipped and the message
    // still reads.
    auto m = QXMessagePrivate::messageFromJson(R"({"bodies":[{"type":"loc","lat":)" + c.text +
                                               R"(,"lng":)" + c.text + R"(,"addr":"x"},)" +
                                               R"({"type":"img","size":{"width":)" + c.text +
                                               R"(,"height":1.0},"file_length":)" + c.text + "}]}");
    // Null is expected exactly for refused values without a repair, so both a needless refusal and
    // a wrong acceptance fail.
    EXPECT_EQ(m == nullptr, c.kind == JsonValue::kRefused && !c.repaired);
  }
  std::string error;
  QXMessage m(std::string(), QXMessage::CHAT);
  // At 100000 levels the reader has to stop at its limit and report it, not recurse until the
  // stack runs out.
  EXPECT_FALSE(QXMessagePrivate::readJson(
      R"({"bodies":[],"ext":[{"k":)" + hostile::nestedArrays(100000) + "}]}", m, &error));
  EXPECT_NE(error.find("nesting deeper than 64"), std::string::npos) << error;
}

}  // namespace
}  // namespace quillon
