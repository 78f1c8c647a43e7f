// One-line text dumps of the protocol nodes, as the protocol log shows them.

#include <gtest/gtest.h>

#include <functional>

#include "im/protocol/KeyValue.h"
#include "im/protocol/MUCBody.h"
#include "im/protocol/Message.h"
#include "im/protocol/MessageBody.h"
#include "im/protocol/Notice.h"
#include "im/protocol/Provision.h"
#include "im/protocol/RosterBody.h"
#include "im/protocol/StatisticsBody.h"
#include "im/protocol/Status.h"
#include "im/protocol/SyncDL.h"
#include "im/protocol/SyncUL.h"
#include "im/protocol/UnreadDL.h"
#include "im/protocol/UnreadUL.h"
#include "im/protocol/generated/keyvalue.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "tests/im/protocol/WireBytes.h"

using namespace quillon::protocol;
namespace pb = quillon::pb;
using wire_test::bytes;

namespace {

// Checks the exact text that toString() gives for the protocol nodes. Most checks are rows of a
// table, each with a function that builds a node and returns its dump, and one test walks that
// table. Nodes are filled through setters when the test is about values, or parsed from wire bytes
// when it needs fields as they are received. The remaining tests cover nodes with nothing to
// print, the masking of keys and the stability of repeated dumps.
struct DumpCase {
  const char* name;
  // Kept as a function so that the node is built while the test runs, not during static
  // initialization, and a failed EXPECT inside it counts against that test.
  std::function<std::string()> dump;
  const char* expected;
};

// Makes a content of the given type, lets the callback set its fields and returns the dump, so a
// row needs to state only what differs.
std::string contentDump(int type, const std::function<void(MessageBodyContent&)>& fill) {
  MessageBodyContent content(type);
  fill(content);
  return content.toString();
}

// Body needs a default constructor and parse(). The check is an EXPECT because ASSERT macros work
// only in functions that return void; after a failed parse the dump is still returned and
// compared.
template <class Body>
std::string parsedDump(const char* hexBytes) {
  Body body;
  EXPECT_TRUE(body.parse(bytes(hexBytes)));
  return body.toString();
}

// Each row's name is printed when its comparison fails. The expected texts are exact, including
// the spaces, the order of the fields and the separators.
const DumpCase kDumpCases[] = {
    {"image size",
     [] { return contentDump(MessageBodyContent::kImage, [](auto& c) { c.setSize(80, 120); }); },
     "{ contenttype : IMAGE, size : { width : 80, height : 120 } }"},
    {"location",
     [] {
       return contentDump(MessageBodyContent::kLocation, [](auto& c) {
         c.setLatitude(39.9042);
         // Floating point values print with six significant digits, so 116.407396 becomes 116.407
         // while 39.9042 stays whole.
         c.setLongitude(116.407396);
         c.setAddress("addr");
       });
     },
     "{ contenttype : LOCATION, latitude : 39.9042, longitude : 116.407, address : addr }"},
    {"command with params",
     [] {
       return contentDump(MessageBodyContent::kCommand, [](auto& c) {
         c.setAction("go");
         c.addParam(std::make_unique<KeyValue>("p", "1"));
         // The braces fix the argument as int32_t, which gives type 2; the text parameter before
         // it gets type 7.
         c.addParam(std::make_unique<KeyValue>("q", int32_t{2}));
       });
     },
     "{ contenttype : COMMAND, action : go, params : [ { key : p, type : 7, value : 1 }, "
     "{ key : q, type : 2, value : 2 } ] }"},
    {"voice",
     [] {
       return contentDump(MessageBodyContent::kVoice, [](auto& c) {
         c.setDisplayName("v.amr");
         // A negative length is printed like any other value, because the field was set.
         c.setFileLength(-1);
         c.setDuration(3);
       });
     },
     "{ contenttype : VOICE, displayname : v.amr, filelength : -1, duration : 3 }"},
    {"text ending in a comma keeps it",
     [] { return contentDump(MessageBodyContent::kText, [](auto& c) { c.setText("a,"); }); },
     "{ contenttype : TEXT, text : a, }"},
    {"chat message",
     [] {
       auto text = std::make_unique<MessageBodyContent>(MessageBodyContent::kText);
       text->setText("hi");
       // The domain is empty, so the sender prints as org#app_u/phone without an at sign.
       MessageBody body(MessageBody::kChat, JID("u", "org#app", "", "phone"), JID("g"),
                        std::move(text));
       // A boolean attribute is held as an integer, hence "value : 1" with type 1.
       body.addExt(std::make_unique<KeyValue>("x", true));
       return body.toString();
     },
     "{ chattype : CHAT, from : org#app_u/phone, to : g, contents : [ { contenttype : TEXT, "
     "text : hi } ], exts : [ { key : x, type : 1, value : 1 } ] }"},
    {"receipt",
     [] {
       // The uint64_t argument selects the constructor for receipts, which stores a message id in
       // place of a content.
       return MessageBody(MessageBody::kReadAck, JID("me"), JID("u"), uint64_t{1234}).toString();
     },
     "{ chattype : READ_ACK, from : me, to : u, ack_message_id : 1234 }"},
    {"key values",
     [] {
       // 1234567.0 is shortened to 1.23457e+06 by the six-digit rule. The empty text still prints
       // its label, which leaves two spaces before the closing brace.
       return KeyValue("f", 1.5f).toString() + KeyValue("d", 1234567.0).toString() +
              KeyValue("n", int64_t{-3}).toString() + KeyValue("s", "").toString();
     },
     "{ key : f, type : 5, value : 1.5 }{ key : d, type : 6, value : 1.23457e+06 }"
     "{ key : n, type : 4, value : -3 }{ key : s, type : 7, value :  }"},
    {"key value without value",
     [] {
       // Only the key is set on the wire, so neither a type nor a value may be printed.
       pb::KeyValue wire;
       wire.set_key("k");
       return KeyValue(wire).toString();
     },
     "{ key : k }"},
    {"muc operation 9", [] { return MUCBody(JID("g"), 9, JID("u"), nullptr, "").toString(); },
     "{ muc_id : g, operation : INVITE_DECLINE, from : u }"},
    {"muc operation 11", [] { return MUCBody(JID("g"), 11, JID("u"), nullptr, "").toString(); },
     "{ muc_id : g, operation : GET_BLACKLIST, from : u }"},
    {"muc body with everything",
     [] {
       // The long run of ff bytes is the ten-byte varint form of -1, printed as max_users : -1.
       // Received values are shown as they are, while the setter would have raised this one to 1.
       return parsedDump<MUCBody>(
           "0a 03 12 01 67  10 07  1a 03 12 01 75  22 03 12 01 61  22 03 12 01 62"
           "  2a 16 0a 01 6e 12 01 64 18 01 20 ff ff ff ff ff ff ff ff ff 01 2a 01 6f"
           "  32 01 72  38 01  42 05 08 03 12 01 78");
     },
     "{ muc_id : g, operation : INVITE, from : u, tos : [ a, b ], setting : { name : n, "
     "desc : d, muc_type : 1, max_users : -1, owner : o }, reason : r, is_chatroom : true, "
     "status : { error_code : 3, description : x } }"},
    {"roster body",
     [] {
       // bi_direction prints as 1 here, whereas the MUC body prints is_chatroom as true; both
       // texts are part of what is checked.
       return parsedDump<RosterBody>(
           "08 06  12 02 08 01  1a 03 12 01 75  22 03 12 01 61  2a 01 72  32 01 76  38 01");
     },
     "{ operation : BAN, status : { error_code : 1 }, from : u, tos : [ a ], reason : r, "
     "roster_ver : v, bi_direction : 1 }"},
    {"statistics body",
     [] {
       // Operation 0 is printed because the field is present, even though its value is zero.
       return StatisticsBody(bytes("08 00 10 10 1a 01 76 20 03 28 96 01 30 ac 02")).toString();
     },
     "{ operation : 0, os : 16, version : v, network : 3, im_time : 150, chat_time : 300 }"},
    {"unread answer without status",
     [] { return UnreadDL(bytes("12 07 0a 03 12 01 71 10 02  18 09")).toString(); },
     "{ unread : [ { n : 2, queue : q } ], timestamp : 9 }"},
    {"unread answer with status",
     [] { return UnreadDL(bytes("0a 02 08 05  12 07 0a 03 12 01 71 10 02  18 09")).toString(); },
     "{ status : { error_code : 5 }, unread : [ { n : 2, queue : q } ], timestamp : 9 }"},
    {"status with redirects",
     [] {
       // The second redirect entry has a port but no host, and its dump leaves the host out.
       pb::Status wire;
       EXPECT_TRUE(wire.ParseFromString(bytes("08 05 12 01 72 1a 05 0a 01 68 10 50 1a 02 10 51")));
       return Status(wire).toString();
     },
     "{ error_code : 5, reason : r, redirect_info : [ { host : h, port : 80 }, { port : 81 } ] }"},
    {"sync answer with a chat meta",
     [] {
       // The meta's namespace is CHAT, so its payload is decoded and nested as a message body.
       // is_last is present with the value false and is therefore printed.
       return SyncDL(bytes("0a 02 08 00  10 02  18 03  22 08 08 04 28 01 32 02 08 01  28 06"
                           "  32 03 12 01 71  38 00  40 07"))
           .toString();
     },
     "{ status : { error_code : 0 }, meta_id : 2, server_id : 3, metas : [ { id : 4, ns : CHAT, "
     "payload : { chattype : CHAT } } ], next_key : 6, queue : q, is_last : false, "
     "timestamp : 7 }"},
    {"sync request", [] { return SyncUL(JID("q", "", "d", ""), 5).toString(); },
     "{ key : 5, queue : q@d }"},
    {"sync upload of a message",
     [] {
       // The sender appears only inside the payload, because the meta itself gets just a receiver
       // from this constructor.
       Message message(
           JID("u", "", "", "r"),
           std::make_unique<MessageBody>(MessageBody::kChat, JID("a"), JID("u"), nullptr), 5);
       return SyncUL(message).toString();
     },
     "{ meta : { id : 5, to : u/r, ns : CHAT, payload : { chattype : CHAT, from : a, to : u } } }"},
    {"received meta with timestamp",
     [] {
       // The meta carries a payload, but for CONFERENCE no body is decoded, so the dump ends after
       // the namespace.
       pb::Meta wire;
       EXPECT_TRUE(wire.ParseFromString(bytes("08 07 12 03 12 01 75 20 2a 28 04 32 01 00")));
       return Meta(wire).toString();
     },
     "{ id : 7, from : u, timestamp : 42, ns : CONFERENCE }"},
    {"provision answer",
     [] {
       // Both compression entries are listed in wire order. The encryption key is present and must
       // show only as asterisks.
       return Provision(bytes("08 02 12 03 31 2e 30 28 01 28 00 30 00 3a 03 4b 33 59 42 02 08 02"))
           .toString();
     },
     "{ os_type : 2, version : 1.0, compress_type : [ COMPRESS_ZLIB, COMPRESS_NONE ], "
     "encrypt_type : [ 0 ], encrypt_key : ***, status : { error_code : 2 } }"},
    {"notice", [] { return Notice(bytes("0a 03 12 01 71")).toString(); }, "{ queue : q }"},
};

TEST(NodeDumpTest, DumpsPrintPresentFieldsInOrder) {
  // EXPECT lets the loop go on after a mismatch, so one run reports every row that differs.
  for (const auto& c : kDumpCases)
    EXPECT_EQ(c.dump(), c.expected) << c.name;
}

TEST(NodeDumpTest, NodesWithoutFieldsPrintEmptyBraces) {
  // Covers default-built nodes, nodes read from empty input and a content whose type 99 is not
  // accepted. All give the same text, with two spaces between the braces.
  const std::function<std::string()> empties[] = {
      [] { return UnreadUL().toString(); },       [] { return MessageBody().toString(); },
      [] { return MUCBody().toString(); },        [] { return RosterBody().toString(); },
      [] { return StatisticsBody().toString(); }, [] { return Notice("").toString(); },
      [] { return SyncDL("").toString(); },       [] { return UnreadDL("").toString(); },
      [] { return Provision().toString(); },      [] { return Status(pb::Status()).toString(); },
      [] { return Meta(pb::Meta()).toString(); }, [] { return MessageBodyContent(99).toString(); },
  };
  for (const auto& dump : empties)
    EXPECT_EQ(dump(), "{  }");
}

TEST(NodeDumpTest, SecretsAreMasked) {
  MessageBodyContent file(MessageBodyContent::kFile);
  file.setRemotePath("http://f");
  file.setSecretKey("S3CRET");
  file.setThumbnailSecretKey("TH-S3CRET");
  const std::string text = file.toString();
  // The whole text is compared, so the path must stay readable while both keys are masked.
  EXPECT_EQ(text,
            "{ contenttype : FILE, remotepath : http://f, secretkey : ***, "
            "thumbnailsecretkey : *** }");

  // Also inside a chat meta's payload, as the protocol log prints it.
  auto body = std::make_unique<MessageBody>(MessageBody::kChat, JID("a"), JID("u"), nullptr);
  auto content = std::make_unique<MessageBodyContent>(MessageBodyContent::kImage);
  content->setSecretKey("S3CRET");
  body->addContent(std::move(content));
  const Message message(JID("u"), std::move(body), 5);
  // The two dumps are joined so that one search covers both the upload and the plain Meta, which
  // has to decode the payload from its bytes.
  const std::string logged = SyncUL(message).toString() + Meta(message.pbMessage()).toString();
  EXPECT_EQ(logged.find("S3CRET"), std::string::npos) << logged;
  // Without this check, a dump that left the payload out altogether would also pass the search
  // above.
  EXPECT_NE(logged.find("secretkey : ***"), std::string::npos) << logged;
}

TEST(NodeDumpTest, DumpingTwiceGivesTheSameText) {
  auto content = std::make_unique<MessageBodyContent>(MessageBodyContent::kText);
  content->setText("hi");
  // The fixed id 5 keeps the expected text constant; an id of 0 would make Message generate one.
  const Message message(
      JID("u"),
      std::make_unique<MessageBody>(MessageBody::kChat, JID("a"), JID("u"), std::move(content)), 5);
  // toString() is called twice on the same const object, so a dump that changed or used up the
  // node's state would show as a difference.
  const std::string first = message.toString();
  EXPECT_EQ(message.toString(), first);
  EXPECT_EQ(first,
            "{ id : 5, to : u, ns : CHAT, payload : { chattype : CHAT, from : a, to : u, "
            "contents : [ { contenttype : TEXT, text : hi } ] } }");
  // The plain Meta decodes the same payload to the same text.
  EXPECT_EQ(Meta(message.pbMessage()).toString(), first);
}

}  // namespace
