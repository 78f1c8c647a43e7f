// Messages of the client interface: the fields through the core message,
// the body object, and the extension dictionary with its typed attributes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "im/client/QXCmdMessageBody.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/client/ClientFixture.h"

namespace {

using Attr = quillon::QXAttributeValue;
using MessageTest = qxtest::ClientFixture;

// Makes an outgoing message from "me" to "you" with a text body and no extension. With the default
// empty id, the message is filed under the recipient.
std::shared_ptr<QXMessage> newMessage(const std::string& conversationId = "") {
  return QXMessage::initWithConversationID(conversationId, "me", "you",
                                           QXTextMessageBody::initWithText("hi"), {});
}

// The core attribute stored under `key`: its type and text.
std::pair<Attr::Type, std::string> attribute(const QXMessage& m, const std::string& key) {
  // A local copy, which keeps the iterator valid until the result has been built.
  auto ext = m.getCoreMessage()->ext();
  auto it = ext.find(key);
  // A missing key and a null attribute give the same marker text, which differs from every text
  // the tests expect.
  if (it == ext.end() || !it->second)
    return {Attr::STRING, "<missing>"};
  return {it->second->type(), it->second->stringValue()};
}

TEST_F(MessageTest, NewMessageIsAPendingSingleChatSendFiledUnderItsConversation) {
  auto body = QXTextMessageBody::initWithText("hi");
  auto m = QXMessage::initWithConversationID("", "me", "you", body, {});
  // The conversation id was empty, so the recipient's name takes its place. A given id, such as
  // "g1" further down, is used as it is.
  EXPECT_EQ(m->conversationId(), "you");
  EXPECT_EQ(m->from(), "me");
  EXPECT_EQ(m->direction(), QXMessageDirectionSend);
  EXPECT_EQ(m->status(), QXMessageStatusPending);
  EXPECT_EQ(m->chatType(), QXChatTypeChat);
  EXPECT_TRUE(m->isRead());
  EXPECT_FALSE(m->isReadAcked());
  EXPECT_FALSE(m->isDeliverAcked());
  // An exact comparison works only because the test clock does not advance between making the
  // message and this line.
  EXPECT_EQ(m->timestamp(), dispatch::Clock::wallMillis());
  EXPECT_EQ(m->serverTime(), m->timestamp());
  EXPECT_FALSE(m->messageId().empty());
  // Compares pointers: the message returns the very body object it was given, and the core message
  // holds that body's core object.
  EXPECT_EQ(m->body(), body);
  ASSERT_EQ(m->getCoreMessage()->bodies().size(), 1u);
  EXPECT_EQ(m->getCoreMessage()->bodies()[0], body->getCoreBody());
  EXPECT_TRUE(m->ext().isNil());

  EXPECT_EQ(newMessage("g1")->conversationId(), "g1");
  // Both messages were made at the same clock time with the same content, and still need different
  // ids.
  EXPECT_NE(newMessage()->messageId(), m->messageId());

  // The recipient changes alone; time stamps stay apart.
  m->setTo("other");
  EXPECT_EQ(m->to(), "other");
  EXPECT_EQ(m->from(), "me");
  m->setServerTime(5);
  EXPECT_EQ(m->serverTime(), 5);
  // The server time is what the core message calls its timestamp. The client's own timestamp is
  // kept apart and does not follow it.
  EXPECT_EQ(m->getCoreMessage()->timestamp(), 5);
  EXPECT_NE(m->timestamp(), 5);
  m->setChatType(QXChatTypeGroupChat);
  EXPECT_EQ(m->getCoreMessage()->chatType(), quillon::QXMessage::GROUPCHAT);

  // A message without a body has an empty list.
  auto bare = QXMessage::initWithConversationID("", "me", "you", nullptr, {});
  EXPECT_EQ(bare->body(), nullptr);
  EXPECT_TRUE(bare->getCoreMessage()->bodies().empty());
}

TEST_F(MessageTest, SetBodyReplacesTheCoreBodyListOnlyForAnotherBody) {
  auto m = newMessage();
  auto other = QXCmdMessageBody::initWithAction("ping");
  m->setBody(other);
  // One entry and not two: the new body takes the place of the text body instead of being added
  // behind it.
  ASSERT_EQ(m->getCoreMessage()->bodies().size(), 1u);
  EXPECT_EQ(m->getCoreMessage()->bodies()[0], other->getCoreBody());
  // The same body again adds nothing.
  m->setBody(other);
  EXPECT_EQ(m->getCoreMessage()->bodies().size(), 1u);
  // Setting no body empties the core list, and does not leave a null entry in it.
  m->setBody(nullptr);
  EXPECT_TRUE(m->getCoreMessage()->bodies().empty());
}

TEST_F(MessageTest, CoreMessageBodiesAreWrappedInTheClassOfTheirKind) {
  using Core = quillon::QXMessageBody;
  // One core body of each kind, with the client type its wrapper must report.
  const std::vector<std::pair<std::shared_ptr<Core>, int32_t>> cases = {
      {std::make_shared<quillon::QXTextMessageBody>("t"), QXMessageBodyTypeText},
      {std::make_shared<quillon::QXImageMessageBody>(), QXMessageBodyTypeImage},
      {std::make_shared<quillon::QXVideoMessageBody>(), QXMessageBodyTypeVideo},
      {std::make_shared<quillon::QXLocationMessageBody>(1, 2, "a"), QXMessageBodyTypeLocation},
      {std::make_shared<quillon::QXVoiceMessageBody>("/nowhere.amr", 3), QXMessageBodyTypeVoice},
      {std::make_shared<quillon::QXFileMessageBody>(), QXMessageBodyTypeFile},
      {std::make_shared<quillon::QXCmdMessageBody>("a"), QXMessageBodyTypeCmd},
  };
  for (const auto& [core, type] : cases) {
    SCOPED_TRACE(type);
    auto coreMessage =
        quillon::QXMessage::createReceiveMessage("you", "me", core, quillon::QXMessage::CHAT, "1");
    // The second body must be ignored: the wrapper is built from the first one in the list, and
    // the checks below compare with that.
    coreMessage->addBody(std::make_shared<quillon::QXTextMessageBody>("second"));
    auto m = QXMessage::initWithCoreMessage(coreMessage);
    ASSERT_NE(m->body(), nullptr);
    EXPECT_EQ(m->body()->type(), type);
    // The wrapper holds the core body itself and not a copy, so changes made through either one
    // show in the other.
    EXPECT_EQ(m->body()->getCoreBody(), core);
    // Checks the way back as well: the client type must lead to the core kind it came from.
    EXPECT_EQ(QXMessageBody::coreKindForType(type), core->type());
    EXPECT_EQ(m->direction(), QXMessageDirectionReceive);
  }
  auto voice = QXMessage::initWithCoreMessage(quillon::QXMessage::createReceiveMessage(
      "you", "me", std::make_shared<quillon::QXVoiceMessageBody>("/v.amr", 4),
      quillon::QXMessage::CHAT, "2"));
  // The dynamic cast checks that the wrapper has the voice class itself, which its type number
  // alone would not prove.
  auto voiceBody = std::dynamic_pointer_cast<QXVoiceMessageBody>(voice->body());
  ASSERT_NE(voiceBody, nullptr);
  EXPECT_EQ(voiceBody->duration(), 4);

  auto empty = QXMessage::initWithCoreMessage(
      quillon::QXMessage::createReceiveMessage("you", "me", nullptr, quillon::QXMessage::CHAT, ""));
  EXPECT_EQ(empty->body(), nullptr);
  // A kind whose object is of another class is not wrapped (never cast wrongly).
  auto mislabelled = QXMessage::initWithCoreMessage(quillon::QXMessage::createReceiveMessage(
      "you", "me", std::make_shared<quillon::QXFileMessageBody>(quillon::QXMessageBody::IMAGE),
      quillon::QXMessage::CHAT, "3"));
  // The core object says it is an image but belongs to the file class. Casting it by its stated
  // kind would read fields that it does not have, so the message is left without a body.
  EXPECT_EQ(mislabelled->body(), nullptr);
  // Two wrappers of one core message share its fields.
  auto again = QXMessage::initWithCoreMessage(voice->getCoreMessage());
  // Set through one wrapper and read through the other, which works because the status lives in
  // the core message.
  again->setStatus(QXMessageStatusFailed);
  EXPECT_EQ(voice->status(), QXMessageStatusFailed);
}

TEST_F(MessageTest, ExtensionEntriesAreStoredAsTypedAttributesAndReadBack) {
  auto m = newMessage();
  m->setExt(ns::Value::dict(
      {{"a", true}, {"b", 1}, {"c", "x"}, {"d", ns::Value::array({1})}, {"e", ns::Value::null()}}));
  // How each value is stored in the core: a boolean becomes "1", while containers and null become
  // JSON text. Null is therefore a stored value and not the absence of one, and it comes back as
  // null below.
  const std::vector<std::tuple<std::string, Attr::Type, std::string>> stored = {
      {"a", Attr::BOOL, "1"},         {"b", Attr::INT32, "1"},         {"c", Attr::STRING, "x"},
      {"d", Attr::JSONSTRING, "[1]"}, {"e", Attr::JSONSTRING, "null"},
  };
  for (const auto& [key, type, text] : stored) {
    SCOPED_TRACE(key);
    EXPECT_EQ(attribute(*m, key), std::make_pair(type, text));
  }
  const ns::Value ext = m->ext();
  EXPECT_TRUE(ext["a"].isBool());
  EXPECT_TRUE(ext["a"].boolValue());
  // The number keeps its C type on the way back, so 1 stays an int and is not confused with the
  // boolean under "a".
  EXPECT_EQ(ext["b"].objCType(), 'i');
  EXPECT_EQ(ext["b"].intValue(), 1);
  EXPECT_EQ(ext["c"], ns::Value("x"));
  EXPECT_EQ(ext["d"], ns::Value::array({1}));
  EXPECT_TRUE(ext["e"].isNull());
  EXPECT_EQ(ext.count(), 5u);

  // Nil and empty both remove every attribute; no attributes read as nil.
  m->setExt(ns::Value::dict());
  // The core attributes are checked as well, since an extension that reads as nil could hide
  // entries that cannot be read.
  EXPECT_TRUE(m->getCoreMessage()->ext().empty());
  EXPECT_TRUE(m->ext().isNil());
  m->setExt(ns::Value::dict({{"a", 1}}));
  m->setExt(ns::Value());
  EXPECT_TRUE(m->ext().isNil());
  // An extension given at creation is applied.
  auto withExt =
      QXMessage::initWithConversationID("c", "me", "you", nullptr, ns::Value::dict({{"k", "v"}}));
  EXPECT_EQ(withExt->ext(), ns::Value::dict({{"k", "v"}}));
}

TEST_F(MessageTest, NumbersTakeTheAttributeTypeOfTheirCType) {
  using NT = ns::NumberType;
  // One number stored under "n": the attribute type and text expected in the core, and the C type
  // of the number read back.
  struct Case {
    const char* name;
    ns::Value value;
    Attr::Type stored;
    std::string text;
    char readBack;  // the C type of the number `ext` gives
  };
  // Signed types narrower than an int widen to INT32 and unsigned ones to UINT32. A signed char
  // holding 1 is taken as a boolean, because Objective-C's BOOL can have that type; 2 and -1
  // cannot be booleans and stay numbers. An unsigned long long is stored as INT64 and so comes
  // back signed.
  const std::vector<Case> cases = {
      {"bool", ns::Value(false), Attr::BOOL, "0", 'B'},
      {"char 1 is a boolean", ns::Value::numberFromInt64(NT::Int8, 1), Attr::BOOL, "1", 'B'},
      {"char 2 is a number", ns::Value::numberFromInt64(NT::Int8, 2), Attr::INT32, "2", 'i'},
      {"char -1", ns::Value::numberFromInt64(NT::Int8, -1), Attr::INT32, "-1", 'i'},
      {"short", ns::Value::numberFromInt64(NT::Int16, -300), Attr::INT32, "-300", 'i'},
      {"unsigned char 1", ns::Value::numberFromInt64(NT::UInt8, 1), Attr::UINT32, "1", 'I'},
      {"unsigned short", ns::Value::numberFromInt64(NT::UInt16, 65535), Attr::UINT32, "65535", 'I'},
      {"unsigned int", ns::Value(uint32_t{4000000000u}), Attr::UINT32, "4000000000", 'I'},
      {"long long", ns::Value(int64_t{-5000000000}), Attr::INT64, "-5000000000", 'q'},
      {"unsigned long long", ns::Value(uint64_t{7}), Attr::INT64, "7", 'q'},
      {"float", ns::Value(1.5f), Attr::FLOAT, "1.5", 'f'},
      {"double", ns::Value(2.25), Attr::DOUBLE, "2.25", 'd'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = newMessage();
    m->setExt(ns::Value::dict({{"n", c.value}}));
    EXPECT_EQ(attribute(*m, "n"), std::make_pair(c.stored, c.text));
    const ns::Value back = m->ext()["n"];
    EXPECT_EQ(back.objCType(), c.readBack);
    // Equality compares the values across number types, for example a short -300 with an int -300.
    // That is why the C type needs its own check above.
    EXPECT_EQ(back, c.value);
  }
}

TEST_F(MessageTest, ValuesWithoutAnAttributeTypeAreDroppedAndTheRestStored) {
  auto m = newMessage();
  // JSON has no form for NaN, so a container holding one cannot be stored.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  m->setExt(ns::Value::dict({
      {"data", ns::Value::data("bytes")},
      {"date", ns::Value::date(5)},
      {"array with data", ns::Value::array({1, ns::Value::data("x")})},
      {"nested nan", ns::Value::dict({{"n", nan}})},
      {"kept", "yes"},
      {"nested", ns::Value::dict({{"list", ns::Value::array({"a", true})}})},
  }));
  // One unsuitable value inside a container drops the whole entry: "array with data" disappears
  // altogether and does not come back as [1]. Its neighbours are not affected.
  EXPECT_EQ(
      m->ext(),
      ns::Value::dict({{"kept", "yes"},
                       {"nested", ns::Value::dict({{"list", ns::Value::array({"a", true})}})}}));

  // JSON texts that do not parse (or are empty) are left out when read.
  auto core = m->getCoreMessage();
  // Written straight to the core, because setExt would not produce such texts. Received messages
  // can hold them all the same.
  core->setAttribute("broken", quillon::QXJsonString("{\"a\":"));
  core->setAttribute("empty", quillon::QXJsonString(""));
  // A bare number is a complete JSON text here, although it is neither an object nor an array.
  core->setAttribute("fragment", quillon::QXJsonString("12"));
  const ns::Value ext = m->ext();
  EXPECT_FALSE(ext.contains("broken"));
  EXPECT_FALSE(ext.contains("empty"));
  EXPECT_EQ(ext["fragment"], ns::Value(12));
  EXPECT_EQ(ext["kept"], ns::Value("yes"));

  // Only unreadable attributes: an empty dictionary, not nil.
  core->clearAttributes();
  core->setAttribute("broken", quillon::QXJsonString("[1,"));
  // The core still has an attribute, so the result is a dictionary with nothing in it. Nil is kept
  // for messages without attributes.
  EXPECT_TRUE(m->ext().isDictionary());
  EXPECT_EQ(m->ext().count(), 0u);
}

TEST_F(MessageTest, ExtValuesAnswerWhatTheDictionaryHoldsUnderEachKey) {
  auto m = newMessage();
  auto core = m->getCoreMessage();
  // The byte FF can never occur in UTF-8. The text is used below both as a value and as an
  // attribute name.
  const std::string invalid = "bad\xff";
  core->setAttribute("text", std::string("x"));
  core->setAttribute("number", int32_t{7});
  core->setAttribute("json", quillon::QXJsonString("{\"a\":[1]}"));
  core->setAttribute("broken", quillon::QXJsonString("{"));
  core->setAttribute("bad text", invalid);
  core->setAttribute("", std::string("empty name"));
  core->setAttribute(invalid, std::string("filed under the empty name"));
  const std::vector<std::string> keys = {"text", "number", "json",  "broken", "bad text",
                                         "",     invalid,  "missing"};
  // One slot for each key, filled beforehand, so that a slot the call fails to write shows up as
  // "stale".
  std::vector<ns::Value> out(keys.size(), ns::Value("stale"));
  m->extValues(keys, out);
  const ns::Value ext = m->ext();
  // The rule under test: each slot must equal what a lookup in the full dictionary gives, for
  // readable, broken and missing entries alike.
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(out[i], ext[keys[i]]) << "key " << i;
  EXPECT_EQ(out[0], ns::Value("x"));
  // Asking with the invalid name finds nothing, although the core has an attribute under exactly
  // these bytes. In the dictionary that entry goes by the empty name.
  EXPECT_TRUE(out[6].isNil());

  // No attributes: every value nil.
  core->clearAttributes();
  // Filled with numbers first, so the nil results must have been written by the call even though
  // there was nothing to look up.
  std::vector<ns::Value> none(2, ns::Value(1));
  m->extValues(std::vector<std::string>{"text", ""}, none);
  EXPECT_TRUE(none[0].isNil());
  EXPECT_TRUE(none[1].isNil());
}

}  // namespace
