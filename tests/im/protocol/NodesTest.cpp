// Protocol nodes: construction rules, readers, and the bytes they encode.

#include <gtest/gtest.h>

#include "im/protocol/JID.h"
#include "im/protocol/KeyValue.h"
#include "im/protocol/MUCBody.h"
#include "im/protocol/MUCMeta.h"
#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/MetaQueue.h"
#include "im/protocol/Notice.h"
#include "im/protocol/Provision.h"
#include "im/protocol/RosterMeta.h"
#include "im/protocol/Statistics.h"
#include "im/protocol/Status.h"
#include "im/protocol/SyncDL.h"
#include "im/protocol/SyncUL.h"
#include "im/protocol/UnreadDL.h"
#include "im/protocol/UnreadUL.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "tests/im/protocol/WireBytes.h"

using namespace quillon::protocol;
namespace pb = quillon::pb;
using wire_test::bytes;
using wire_test::hex;

namespace {

// Pins down how the protocol nodes are built, read and encoded. Nodes made with constructors and
// setters are serialized and compared as hex text, while fixed wire bytes are parsed and read
// through the accessors. Several tests feed refused, empty, truncated or out-of-range input and
// expect a neutral result such as -1, empty text or a null body. wireMeta stands in for a received
// meta: it has a fixed id, and the caller chooses the namespace and the raw payload.
pb::Meta wireMeta(int ns, const std::string& payload) {
  pb::Meta meta;
  meta.set_id(9);
  meta.set_ns(static_cast<pb::Meta_NameSpace>(ns));
  meta.set_payload(payload);
  return meta;
}

TEST(JIDTest, TextForms) {
  struct Case {
    std::string name, appKey, domain, resource, bare, full;
  };
  // The full form is appKey_name@domain/resource, and each separator depends on its neighbours.
  // The underscore needs both app key and name, so an empty name gives "a@c". The at sign comes
  // with any domain, even alone as "@c". The slash needs a bare part in front, so a lone resource
  // prints as "d".
  const Case cases[] = {
      {"b", "a", "c", "d", "a_b@c", "a_b@c/d"},
      {"", "a", "c", "", "a@c", "a@c"},
      {"b", "", "", "d", "b", "b/d"},
      {"b", "", "", "", "b", "b"},
      {"", "", "c", "", "@c", "@c"},
      {"", "", "", "d", "", "d"},
      {"", "", "", "", "", ""},
      {"x_y@z", "", "", "", "x_y@z", "x_y@z"},  // nothing is escaped
  };
  for (const auto& c : cases) {
    const JID jid(c.name, c.appKey, c.domain, c.resource);
    EXPECT_EQ(jid.bareJid(), c.bare) << c.full;
    EXPECT_EQ(jid.toString(), c.full) << c.full;
  }
}

TEST(JIDTest, EmptyPartsAreNotSetAndNamesAreNotParsed) {
  // Zero encoded bytes prove that the empty parts were left unset and not stored as empty text.
  EXPECT_EQ(JID("").pbMessage().ByteSizeLong(), 0u);
  EXPECT_EQ(JID("", "", "", "").pbMessage().ByteSizeLong(), 0u);

  // The single-argument constructor takes the text whole as the name, even when it looks like a
  // full address.
  const JID literal("b@c/d");
  EXPECT_EQ(literal.name(), "b@c/d");
  EXPECT_TRUE(literal.domain().empty());
  EXPECT_EQ(hex(literal.pbMessage().SerializeAsString()), "12 05 62 40 63 2f 64");

  // The setter differs from the constructor: an empty domain given here is stored and counts as
  // present.
  JID copy(literal);
  copy.setDomain("");
  EXPECT_TRUE(copy.pbMessage().has_domain());  // stored even when empty
  JID assigned;
  assigned = copy;
  // Self-assignment must leave the content as it was, which the name check below confirms.
  assigned = assigned;
  EXPECT_EQ(assigned.name(), "b@c/d");
  // The closing 1a 00 is the empty domain, a field of length 0, so presence survives both the
  // assignment and the clone.
  EXPECT_EQ(hex(assigned.cloneMessage()->SerializeAsString()), "12 05 62 40 63 2f 64 1a 00");
}

TEST(KeyValueTest, ReadersFollowTheChosenMember) {
  const KeyValue minusOne("k", int32_t{-1});
  EXPECT_EQ(minusOne.type(), KeyValue::kInt);
  EXPECT_EQ(minusOne.intValue(), -1);
  // A signed 32-bit value is sign-extended, so -1 stays -1 when read as 64 bits.
  EXPECT_EQ(minusOne.int64Value(), -1);
  // The unsigned reader keeps the low 32 bits, which turns -1 into 4294967295.
  EXPECT_EQ(minusOne.uintValue(), 4294967295u);
  // The value sits in the integer member, so the readers for the other members return their zero
  // or empty default and do not convert.
  EXPECT_EQ(minusOne.floatValue(), 0.0f);
  EXPECT_FALSE(minusOne.stringValue().size());

  const KeyValue big("k", uint32_t{4294967295u});
  EXPECT_EQ(big.int64Value(), 4294967295);  // zero-extended
  // As a positive number, 4294967295 takes five varint bytes. An int32_t of -1 has the same low 32
  // bits but is written in ten bytes, because it is sign-extended first.
  EXPECT_EQ(hex(big.pbMessage().SerializeAsString()), "0a 01 6b 10 03 18 ff ff ff ff 0f");

  const KeyValue flag("k", true);
  EXPECT_TRUE(flag.boolValue());
  EXPECT_EQ(hex(flag.pbMessage().SerializeAsString()), "0a 01 6b 10 01 18 01");
  EXPECT_FALSE(KeyValue("k", false).boolValue());
  EXPECT_FALSE(KeyValue("k", 1.0).boolValue());  // not the integer member

  EXPECT_EQ(KeyValue("k", int64_t{-5000000000}).int64Value(), -5000000000);
  EXPECT_EQ(KeyValue("k", 1.5f).floatValue(), 1.5f);
  // float and double are separate members, so a value stored as one reads as 0 through the other.
  EXPECT_EQ(KeyValue("k", 1.5f).doubleValue(), 0.0);
  EXPECT_EQ(KeyValue("k", 2.25).doubleValue(), 2.25);

  // A text literal is a text attribute, not a boolean.
  const KeyValue text("k", "v");
  // C++ prefers the built-in conversion from a pointer to bool over the one to std::string, so the
  // literal would become a boolean if KeyValue had no constructor that takes it as text.
  EXPECT_EQ(text.type(), KeyValue::kString);
  EXPECT_EQ(text.stringValue(), "v");
  EXPECT_EQ(text.intValue(), 0);
}

TEST(KeyValueTest, RetaggingAndReceivedValues) {
  KeyValue json("k", std::string("{}"));
  // Only the tag changes; the text stays in the string member, as the bytes below show.
  json.setType(KeyValue::kJsonString);
  EXPECT_EQ(json.type(), KeyValue::kJsonString);
  EXPECT_EQ(hex(json.pbMessage().SerializeAsString()), "0a 01 6b 10 08 32 02 7b 7d");
  // Refused tags leave the earlier one in place, so the type is still kJsonString after both
  // calls.
  json.setType(9);  // not a type tag: refused
  json.setType(0);
  EXPECT_EQ(json.type(), KeyValue::kJsonString);

  pb::KeyValue wire;
  ASSERT_TRUE(wire.ParseFromString(bytes("0a 01 6b 10 09 18 05")));
  const KeyValue received(wire);
  // A received tag outside the known range reads as -1, but the integer next to it can still be
  // read.
  EXPECT_EQ(received.type(), -1);  // unknown tag: no type
  EXPECT_EQ(received.int64Value(), 5);
  EXPECT_EQ(received.key(), "k");
}

TEST(MessageBodyContentTest, ConditionalSetters) {
  MessageBodyContent content(MessageBodyContent::kImage);
  // Both sides must be greater than zero, otherwise no size is stored, and the reader then gives 0
  // by 0.
  content.setSize(0, 120);
  EXPECT_FALSE(content.pbMessage().has_size());
  EXPECT_EQ(content.size().width, 0);
  EXPECT_EQ(content.size().height, 0);
  content.setSize(80, 120);
  EXPECT_EQ(content.size().width, 80);
  EXPECT_EQ(content.size().height, 120);
  // An invalid size does more than get ignored: it removes the 80 by 120 stored just before.
  content.setSize(80, -1);
  EXPECT_FALSE(content.pbMessage().has_size());

  content.setThumbnailSize(10, 20);
  EXPECT_EQ(content.thumbnailSize().height, 20);
  // The thumbnail size follows the same rule, with zero in either place clearing it.
  content.setThumbnailSize(10, 0);
  EXPECT_FALSE(content.pbMessage().has_thumbnailsize());

  content.setThumbnailRemotePath("http://t");
  content.setThumbnailSecretKey("k");
  content.setThumbnailDisplayName("t.jpg");
  EXPECT_EQ(content.thumbnailRemotePath(), "http://t");
  // For these three fields empty text means removal, so the values set above must be gone from the
  // message.
  content.setThumbnailRemotePath("");
  content.setThumbnailSecretKey("");
  content.setThumbnailDisplayName("");
  EXPECT_FALSE(content.pbMessage().has_thumbnailremotepath());
  EXPECT_FALSE(content.pbMessage().has_thumbnailsecretkey());
  EXPECT_FALSE(content.pbMessage().has_thumbnaildisplayname());

  // Plain setters store empty text and zero too.
  content.setText("");
  // Zero is a real length here and stays present, unlike a zero in a size.
  content.setFileLength(0);
  EXPECT_TRUE(content.pbMessage().has_text());
  EXPECT_TRUE(content.pbMessage().has_filelength());

  // 7 is one past kCommand, the highest type checked here, and is not stored, so the type reads as
  // -1.
  EXPECT_EQ(MessageBodyContent(7).type(), -1);
  EXPECT_EQ(MessageBodyContent(MessageBodyContent::kCommand).type(), 6);
}

TEST(MessageBodyTest, EncodesWhatTheChatManagerBuildsAndReadsItBack) {
  auto image = std::make_unique<MessageBodyContent>(MessageBodyContent::kImage);
  image->setDisplayName("n");
  image->setRemotePath("r");
  image->setSecretKey("s");
  image->setFileLength(4);
  // This empty name and the size with a zero side below must leave no trace in the expected bytes.
  image->setThumbnailDisplayName("");
  image->setThumbnailSize(0, 5);
  image->setSize(80, 120);
  MessageBody body(MessageBody::kChat, JID("u"), JID("g"), nullptr);
  body.addContent(std::move(image));
  body.addExt(std::make_unique<KeyValue>("k", int32_t{-1}));
  // Null children are ignored, which the counts of one content and one attribute confirm after
  // decoding.
  body.addContent(nullptr);
  body.addExt(nullptr);

  // Width and height are written as eight-byte doubles, and the attribute's -1 as a ten-byte
  // varint. Field order and lengths are part of the check, so any additional field breaks the
  // comparison.
  const std::string expected = bytes(
      "08 01  12 03 12 01 75  1a 03 12 01 67"
      "  22 21 08 01 32 01 6e 3a 01 72 42 01 73 48 04"
      "        6a 12 09 00 00 00 00 00 00 54 40 11 00 00 00 00 00 00 5e 40"
      "  2a 10 0a 01 6b 10 02 18 ff ff ff ff ff ff ff ff ff 01");
  // Both sides go through hex so that a mismatch can be read in the test output.
  EXPECT_EQ(hex(body.serialize()), hex(expected));

  MessageBody received;
  // Parsing starts from the fixed bytes and not from the body's own output, so reading is tested
  // independently of writing.
  ASSERT_TRUE(received.parse(expected));
  EXPECT_EQ(received.type(), MessageBody::kChat);
  EXPECT_EQ(received.from().name(), "u");
  EXPECT_EQ(received.to().name(), "g");
  ASSERT_EQ(received.contents().size(), 1u);
  const auto& content = *received.contents()[0];
  EXPECT_EQ(content.type(), MessageBodyContent::kImage);
  EXPECT_EQ(content.displayName(), "n");
  EXPECT_EQ(content.secretKey(), "s");
  EXPECT_EQ(content.fileLength(), 4);
  EXPECT_EQ(content.size().height, 120);
  ASSERT_EQ(received.exts().size(), 1u);
  EXPECT_EQ(received.exts()[0]->intValue(), -1);
  // An absent receipt id reads as 0.
  EXPECT_EQ(received.ackMessageId(), 0u);
}

TEST(MessageBodyTest, ReceiptsAndChildrenCopiedWhenAdded) {
  const MessageBody receipt(MessageBody::kReadAck, JID("me"), JID("u"), uint64_t{1234});
  // The id 1234 is 9 * 128 + 82, so it is encoded as d2 09: the low seven bits with the
  // continuation bit set, then 9.
  EXPECT_EQ(hex(receipt.serialize()), "08 04 12 04 12 02 6d 65 1a 03 12 01 75 30 d2 09");
  EXPECT_EQ(receipt.ackMessageId(), 1234u);
  // A message id of 0 means there is none, so the field is not set.
  const MessageBody noAck(MessageBody::kDeliverAck, JID("me"), JID("u"), uint64_t{0});
  EXPECT_FALSE(noAck.pbMessage().has_ack_message_id());
  // An empty identity is still written, with length 0.
  EXPECT_EQ(hex(MessageBody(MessageBody::kChat, JID(""), JID(""), nullptr).serialize()),
            "08 01 12 00 1a 00");
  // 6 is not a chat type this node accepts, so the type stays unset and reads as -1.
  EXPECT_EQ(MessageBody(6, JID("a"), JID("b"), nullptr).type(), -1);

  // Changes to a child after it was added do not reach the body.
  auto text = std::make_unique<MessageBodyContent>(MessageBodyContent::kText);
  text->setText("before");
  auto command = std::make_unique<MessageBodyContent>(MessageBodyContent::kCommand);
  auto param = std::make_unique<KeyValue>("p", "1");
  // The raw pointer stays usable after the move because the command content now owns the node.
  KeyValue* paramNode = param.get();
  command->addParam(std::move(param));
  // The parameter was encoded into the content when it was added, so this new tag must not show up
  // in the result.
  paramNode->setType(KeyValue::kJsonString);
  MessageBodyContent* textNode = text.get();
  MessageBody body(MessageBody::kChat, JID("u"), JID("g"), std::move(text));
  body.addContent(std::move(command));
  // The text content is changed after the body has taken it, to prove that the body's encoding
  // holds the earlier text.
  textNode->setText("after");
  // The check goes through the encoded bytes, because the body's own list holds the changed nodes.
  MessageBody decoded;
  ASSERT_TRUE(decoded.parse(body.serialize()));
  EXPECT_EQ(decoded.contents()[0]->text(), "before");
  ASSERT_EQ(decoded.contents()[1]->params().size(), 1u);
  EXPECT_EQ(decoded.contents()[1]->params()[0]->type(), KeyValue::kString);
  EXPECT_EQ(decoded.contents()[1]->params()[0]->stringValue(), "1");
}

TEST(MessageBodyTest, UndecodablePayloadBuildsNothing) {
  MessageBody body;
  // parse() must report the failure and also leave the lists empty, so that no half-read children
  // remain.
  EXPECT_FALSE(body.parse(bytes("22 05 08 00")));  // content longer than the input
  EXPECT_TRUE(body.contents().empty());
  EXPECT_TRUE(body.exts().empty());
}

TEST(MetaTest, IdsShareAProcessTagAndGrowBy256) {
  const uint64_t first = nextMetaId();
  const uint64_t second = nextMetaId();
  // A step of 256 leaves the low byte alone, which is why that byte can carry a tag shared by all
  // ids of the process.
  EXPECT_EQ(second - first, 256u);
  EXPECT_EQ(first & 0xff, second & 0xff);
  // The tag lies between 0x50 and 0x5f.
  EXPECT_GE(first & 0xff, 0x50u);
  EXPECT_LE(first & 0xff, 0x5fu);

  // The constructor draws the next id, so this difference holds only if nothing else takes an id
  // since second was read.
  const Meta meta(Meta::kMuc);
  EXPECT_EQ(meta.id() - second, 256u);
  EXPECT_EQ(meta.ns(), Meta::kMuc);
  EXPECT_EQ(Meta(5).ns(), -1);
}

TEST(MetaTest, AccessorsAndPayload) {
  pb::Meta wire;
  ASSERT_TRUE(wire.ParseFromString(bytes("08 07 12 03 12 01 75 1a 03 12 01 67 20 2a")));
  Meta meta(wire);
  EXPECT_EQ(meta.id(), 7u);
  // The wire bytes have no namespace, and a missing one reads as -1.
  EXPECT_EQ(meta.ns(), -1);
  EXPECT_EQ(meta.from().name(), "u");
  EXPECT_EQ(meta.to().name(), "g");
  EXPECT_EQ(meta.timestamp(), 42u);
  // An empty payload still counts as present; only clearPayload() removes the field.
  meta.setPayload("");
  EXPECT_TRUE(meta.pbMessage().has_payload());
  meta.clearPayload();
  EXPECT_FALSE(meta.pbMessage().has_payload());
  meta.setTo(JID("x"));
  EXPECT_EQ(meta.cloneMessage()->to().name(), "x");

  // Without ns or payload, or for CONFERENCE, no body is decoded.
  EXPECT_EQ(meta.payloadString(), "");
  // This meta does have a payload, so the empty result is due to the namespace.
  EXPECT_EQ(Meta(wireMeta(Meta::kConference, "\x08\x01")).payloadString(), "");
  EXPECT_EQ(Meta(Meta::kChat).payloadString(), "");
}

TEST(MessageTest, IdsAndBodies) {
  // An id of 0 asks for a generated one, recognisable by the tag in its low byte; any other id is
  // used as given.
  const Message generated(JID("u"), nullptr, 0);
  EXPECT_GE(generated.id() & 0xff, 0x50u);
  EXPECT_EQ(generated.ns(), Meta::kChat);
  EXPECT_EQ(Message(JID("u"), nullptr, 1234567).id(), 1234567u);

  Message message(JID("u", "", "conference.d", ""), nullptr, 5);
  EXPECT_FALSE(message.pbMessage().has_payload());
  EXPECT_EQ(message.to().toString(), "u@conference.d");

  auto body = std::make_unique<MessageBody>(MessageBody::kChat, JID("a"), JID("u"), nullptr);
  // The raw pointer lets the test check that the message keeps this very object and does not make
  // a copy.
  MessageBody* held = body.get();
  message.setBody(std::move(body));
  EXPECT_EQ(message.body(), held);
  // The body is encoded into the payload at the moment it is set.
  EXPECT_EQ(message.payload(), held->serialize());

  // Handing back the held body re-encodes it.
  held->addExt(std::make_unique<KeyValue>("k", true));
  // Changes made to the held body later do not reach the payload by themselves; setBody has to be
  // called again.
  EXPECT_NE(message.payload(), held->serialize());
  // For a moment two owners point to the same body. setBody must notice that it already holds this
  // object, because a plain replacement would delete the body and keep a dangling pointer.
  message.setBody(std::unique_ptr<MessageBody>(message.body()));
  EXPECT_EQ(message.body(), held);
  EXPECT_EQ(message.payload(), held->serialize());

  // Null removes the body and the payload together, so no old bytes are left to be sent.
  message.setBody(nullptr);
  EXPECT_EQ(message.body(), nullptr);
  EXPECT_FALSE(message.pbMessage().has_payload());
}

TEST(NamespaceMetaTest, ReceivedPayloadsThatDoNotDecodeLeaveNoBody) {
  // The field announces nine bytes but only one follows, so decoding must fail for every body
  // type.
  const std::string garbage = bytes("0a 09 01");
  EXPECT_EQ(Message(wireMeta(Meta::kChat, garbage)).body(), nullptr);
  EXPECT_EQ(MUCMeta(wireMeta(Meta::kMuc, garbage)).body(), nullptr);
  EXPECT_EQ(RosterMeta(wireMeta(Meta::kRoster, garbage)).body(), nullptr);
  // Another namespace's payload is not decoded.
  EXPECT_EQ(Message(wireMeta(Meta::kMuc, "")).body(), nullptr);

  const Message chat(wireMeta(Meta::kChat, bytes("08 02 12 03 12 01 75")));
  ASSERT_NE(chat.body(), nullptr);
  // A payload that does decode gives a body, which shows that the null results above come from the
  // bad input.
  EXPECT_EQ(chat.body()->type(), MessageBody::kGroupChat);

  const MUCMeta muc(wireMeta(Meta::kMuc, bytes("10 11 22 03 12 01 61 42 02 08 03")));
  ASSERT_NE(muc.body(), nullptr);
  EXPECT_EQ(muc.body()->operation(), MUCBody::kPresence);
  ASSERT_EQ(muc.body()->tos().size(), 1u);
  ASSERT_NE(muc.body()->status(), nullptr);
  EXPECT_EQ(muc.body()->status()->errorCode(), 3);

  // A statistics body is kept with whatever decoded.
  const Statistics removed(wireMeta(Meta::kStatistic, bytes("08 02 28")));
  ASSERT_NE(removed.body(), nullptr);
  // The payload breaks off after the operation, yet the operation already read is still available.
  EXPECT_EQ(removed.operation(), StatisticsBody::kLoginAnotherDevice);
  // An empty payload and a null body both read as operation -1, so callers need no null check
  // before asking.
  EXPECT_EQ(Statistics(wireMeta(Meta::kStatistic, "")).operation(), -1);
  EXPECT_EQ(Statistics(nullptr).operation(), -1);
}

TEST(NamespaceMetaTest, SentBodiesAreEncodedIntoThePayload) {
  auto roster = std::make_unique<RosterBody>();
  roster->setOperation(RosterBody::kAdd);
  roster->setReason("hi");
  // false is stored explicitly and appears as the final 38 00 in the payload.
  roster->setBiDirection(false);
  const RosterMeta rosterMeta({JID("a")}, std::move(roster));
  EXPECT_EQ(rosterMeta.ns(), Meta::kRoster);
  // The meta is addressed to the service and not to the user: the receiver has only a domain,
  // hence the leading at sign. The user goes into the payload.
  EXPECT_EQ(rosterMeta.to().toString(), std::string("@") + RosterMeta::kServiceDomain);
  EXPECT_EQ(hex(rosterMeta.payload()), "08 02 22 03 12 01 61 2a 02 68 69 38 00");

  auto report = std::make_unique<StatisticsBody>();
  report->setOperation(StatisticsBody::kLoginReport);
  report->setImTime(150);
  report->setChatTime(300);
  const Statistics statistics(std::move(report));
  EXPECT_EQ(statistics.ns(), Meta::kStatistic);
  EXPECT_FALSE(statistics.pbMessage().has_to());
  // Operation 0 is written out as well. 150 is 128 + 22 and becomes 96 01; 300 is 2 * 128 + 44 and
  // becomes ac 02.
  EXPECT_EQ(hex(statistics.payload()), "08 00 28 96 01 30 ac 02");
  EXPECT_EQ(statistics.operation(), 0);

  const MUCMeta muc(JID("target"), std::make_unique<MUCBody>(JID("g"), MUCBody::kJoin, JID("u"),
                                                             std::vector<JID>{}, "", nullptr));
  EXPECT_EQ(muc.ns(), Meta::kMuc);
  EXPECT_EQ(muc.to().name(), "target");
  // The empty list, the empty reason and the null setting add nothing, so only group, operation
  // and sender are encoded.
  EXPECT_EQ(hex(muc.payload()), "0a 03 12 01 67 10 02 1a 03 12 01 75");
}

TEST(MUCBodyTest, BuildRules) {
  const JID applicant("a");
  // The pointer form takes at most one other user, who becomes the single entry in tos; null
  // leaves that list empty.
  const MUCBody apply(JID("g"), MUCBody::kApply, JID("u"), &applicant, "hi");
  EXPECT_EQ(hex(apply.serialize()),
            "0a 03 12 01 67 10 04 1a 03 12 01 75 22 03 12 01 61 32 02 68 69");
  EXPECT_EQ(apply.tos().size(), 1u);
  EXPECT_EQ(MUCBody(JID("g"), MUCBody::kKick, JID("u"), nullptr, "").pbMessage().has_reason(),
            false);

  // The user limit is raised to at least 1 when it is set: 0 and -5 are both stored as 1, while
  // 200 is kept.
  struct Case {
    int32_t given;
    int32_t stored;
  };
  for (const Case c : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{200, 200}}) {
    MUCBody::Setting setting;
    setting.setMaxUsers(c.given);
    EXPECT_EQ(setting.pbMessage().max_users(), c.stored) << c.given;
  }

  MUCBody::Setting setting;
  setting.setName("n");
  setting.setType(3);
  setting.setType(5);  // not a style: refused
  const MUCBody create(JID("g"), MUCBody::kCreate, JID("u"), {JID("a"), JID("b")}, "", &setting);
  // The setting ends in 18 03, so the refused style 5 did not replace the 3 set before it.
  EXPECT_EQ(hex(create.serialize()),
            "0a 03 12 01 67 10 00 1a 03 12 01 75 22 03 12 01 61 22 03 12 01 62"
            " 2a 05 0a 01 6e 18 03");
  EXPECT_EQ(create.operation(), MUCBody::kCreate);
  // An operation number outside the known range is not stored and reads as -1.
  EXPECT_EQ(MUCBody(JID("g"), 20, JID("u"), nullptr, "").operation(), -1);

  MUCBody received;
  EXPECT_FALSE(received.parse(bytes("22 09")));
  EXPECT_EQ(received.status(), nullptr);
  // The same object is parsed again after a failure, so the failed attempt must not prevent a
  // later good one.
  ASSERT_TRUE(received.parse(bytes("0a 03 12 01 67 38 01")));
  EXPECT_TRUE(received.isChatroom());
  EXPECT_EQ(received.mucId().name(), "g");
  // Without an operation on the wire the reader gives -1, which cannot be confused with kCreate,
  // encoded as 0.
  EXPECT_EQ(received.operation(), -1);
}

TEST(RosterBodyTest, ReceivedEvent) {
  RosterBody body;
  ASSERT_TRUE(body.parse(bytes("08 08 12 02 08 02 1a 03 12 01 75 2a 01 72 32 01 76")));
  EXPECT_EQ(body.operation(), RosterBody::kRemoteAccept);
  EXPECT_EQ(body.from().name(), "u");
  EXPECT_EQ(body.reason(), "r");
  EXPECT_EQ(body.rosterVer(), "v");
  ASSERT_NE(body.status(), nullptr);
  EXPECT_EQ(body.status()->errorCode(), 2);
  // A refused operation keeps the received one and does not clear it.
  body.setOperation(10);  // refused
  EXPECT_EQ(body.operation(), RosterBody::kRemoteAccept);

  RosterBody empty;
  EXPECT_EQ(empty.operation(), -1);
  // The status is present but empty. The body must then return a status object with code -1, which
  // differs from the null that stands for no status at all.
  ASSERT_TRUE(empty.parse(bytes("12 00")));
  ASSERT_NE(empty.status(), nullptr);
  EXPECT_EQ(empty.status()->errorCode(), -1);
}

TEST(SyncNodesTest, Uploads) {
  // A key of 0 is left out of the request, while 5 is written in front of the queue.
  EXPECT_EQ(hex(SyncUL(JID("q"), 0).serialize()), "1a 03 12 01 71");
  EXPECT_EQ(hex(SyncUL(JID("q"), 5).serialize()), "10 05 1a 03 12 01 71");
  pb::Meta wire;
  wire.set_id(1);
  wire.set_ns(pb::Meta::CHAT);
  EXPECT_EQ(hex(SyncUL(Meta(wire)).serialize()), "0a 04 08 01 28 01");
  EXPECT_EQ(UnreadUL().serialize(), "");

  Provision provision;
  EXPECT_EQ(provision.compressType(), 0);
  provision.setOsType(Provision::kClientOsType);
  provision.setOsType(5);  // not an os type: refused
  provision.setVersion("1.0");
  provision.setCompressType(1);
  EXPECT_EQ(provision.compressType(), 1);
  EXPECT_EQ(hex(provision.serialize()), "08 02 12 03 31 2e 30 28 01");
  // Setting a type replaces the earlier entry in the repeated field, and the refused 2 leaves it
  // alone, so the size stays 1 and the type is 0.
  provision.setCompressType(0);
  provision.setCompressType(2);  // refused
  EXPECT_EQ(provision.pbMessage().compress_type_size(), 1);
  EXPECT_EQ(provision.compressType(), 0);
  // The accepted os types are not one continuous range: 5 is refused above, but 16 is taken.
  provision.setOsType(16);
  EXPECT_EQ(provision.osType(), 16);
}

TEST(SyncNodesTest, Downloads) {
  const SyncDL answer(bytes("0a 05 08 01 12 01 72  10 02  22 02 08 04  32 03 12 01 71  38 01"));
  ASSERT_NE(answer.status(), nullptr);
  EXPECT_EQ(answer.status()->errorCode(), Status::kRefused);
  EXPECT_EQ(answer.status()->reason(), "r");
  EXPECT_EQ(answer.metaId(), 2u);
  ASSERT_EQ(answer.metaCount(), 1);
  EXPECT_EQ(answer.meta(0).id(), 4u);
  // An index past the end or below zero gives an empty meta with id 0, so callers do not read
  // outside the list.
  EXPECT_EQ(answer.meta(1).id(), 0u);
  EXPECT_EQ(answer.meta(-1).id(), 0u);
  EXPECT_EQ(answer.queue().name(), "q");
  EXPECT_TRUE(answer.isLast());

  // No status: none; a truncated page keeps what was read.
  const SyncDL truncated(bytes("10 02  18 03  28"));
  EXPECT_EQ(truncated.status(), nullptr);
  EXPECT_EQ(truncated.metaId(), 2u);
  EXPECT_EQ(truncated.serverId(), 3u);
  // The input ends right after the tag of the next key, so that field never got a value and reads
  // as 0.
  EXPECT_EQ(truncated.nextKey(), 0u);
  // The addresses are compared: a missing queue is returned as the shared default instance and not
  // as a new object.
  EXPECT_EQ(&truncated.queue(), &pb::JID::default_instance());

  // The second entry has no content at all but still counts, which makes the count 2.
  const UnreadDL unread(bytes("12 07 0a 03 12 01 71 10 02  12 00  18 09"));
  EXPECT_EQ(unread.status(), nullptr);
  ASSERT_EQ(unread.unreadCount(), 2);
  const MetaQueue entry(unread.unread(0));
  EXPECT_EQ(entry.queue().name(), "q");
  EXPECT_EQ(entry.n(), 2u);
  EXPECT_EQ(MetaQueue(unread.unread(1)).queue().toString(), "");
  EXPECT_EQ(unread.timestamp(), 9u);

  EXPECT_EQ(Notice(bytes("0a 03 12 01 71")).queue().name(), "q");
  // Undecodable bytes give a notice with an empty queue name.
  EXPECT_EQ(Notice(bytes("ff")).queue().name(), "");

  const Provision answerProvision(bytes("28 01 28 00 42 02 08 05"));
  // The answer lists compression 1 and then 0, and the reader returns 1.
  EXPECT_EQ(answerProvision.compressType(), 1);
  ASSERT_NE(answerProvision.status(), nullptr);
  EXPECT_EQ(answerProvision.status()->errorCode(), Status::kRedirect);
  // With no compression listed the result is 0, the same as for an explicit 0.
  EXPECT_EQ(Provision(bytes("")).compressType(), 0);
}

TEST(SyncNodesTest, RedirectEntries) {
  pb::Status wire;
  ASSERT_TRUE(
      wire.ParseFromString(bytes("08 05  1a 05 0a 01 68 10 50  1a 03 0a 01 69  1a 02 10 51")));
  const Status status(wire);
  EXPECT_EQ(status.errorCode(), 5);
  ASSERT_EQ(status.redirectInfoCount(), 3);
  struct Case {
    int index;
    std::string host;
    int32_t port;
  };
  // A missing host reads as empty text and a missing port as -1. Indexes -1 and 3 lie outside the
  // three entries and give both defaults at once.
  for (const auto& c :
       {Case{0, "h", 80}, Case{1, "i", -1}, Case{2, "", 81}, Case{-1, "", -1}, Case{3, "", -1}}) {
    const auto info = status.redirectInfo(c.index);
    EXPECT_EQ(info.host, c.host) << c.index;
    EXPECT_EQ(info.port, c.port) << c.index;
  }
  // An absent code reads as -1, so it stays distinct from code 0, which means OK.
  EXPECT_EQ(Status(pb::Status()).errorCode(), -1);
}

}  // namespace
