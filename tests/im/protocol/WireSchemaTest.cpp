// Byte-level checks of the generated wire messages against expectations
// written by hand from the schema (field numbers, wire types, order).

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "im/protocol/generated/jid.pb.h"
#include "im/protocol/generated/keyvalue.pb.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/protocol/generated/rosterbody.pb.h"
#include "im/protocol/generated/statisticsbody.pb.h"
#include "tests/im/protocol/WireBytes.h"

namespace pb = quillon::pb;
using google::protobuf::MessageLite;
using wire_test::bytes;
using wire_test::hex;

namespace {

// The name is field 2, so jidNamed("u") encodes as 12 01 75. Inside a parent it gains a tag and
// the length 3, for example 0a 03 12 01 75 under field 1.
pb::JID jidNamed(const std::string& name) {
  pb::JID jid;
  jid.set_name(name);
  return jid;
}

// One message and the bytes it must encode to. build makes a fresh message on each call and
// returns it as MessageLite, so one loop can serve every kind. In expected, a tag byte is the
// field number times 8 plus the wire type (0 varint, 1 eight bytes, 2 length-delimited, 5 four
// bytes), and double blanks merely set fields apart.
struct EncodingCase {
  const char* typeName;
  std::function<std::unique_ptr<MessageLite>()> build;
  const char* expected;
};

// Every field of every message kind, with its tag and wire type.
const EncodingCase kEncodingCases[] = {
    {"quillon.pb.JID",
     [] {
       auto m = std::make_unique<pb::JID>();
       m->set_app_key("a");
       m->set_name("b");
       m->set_domain("c");
       m->set_resource("d");
       return m;
     },
     "0a 01 61  12 01 62  1a 01 63  22 01 64"},
    {"quillon.pb.KeyValue",
     [] {
       auto m = std::make_unique<pb::KeyValue>();
       m->set_key("k");
       m->set_type(pb::KeyValue::INT);
       // A negative value is extended to 64 bits and cut into groups of seven: nine full groups
       // give nine ff bytes, and the one bit left over gives the final 01.
       m->set_varint_value(-1);
       return m;
     },
     "0a 01 6b  10 02  18 ff ff ff ff ff ff ff ff ff 01"},
    {"quillon.pb.KeyValue",
     [] {
       auto m = std::make_unique<pb::KeyValue>();
       // Four bytes, low byte first: 1.5f is 0x3fc00000, so 00 00 c0 3f follows the tag 25 (field
       // 4, wire type 5). No type is set here, so field 2 must not appear.
       m->set_float_value(1.5f);
       return m;
     },
     "25 00 00 c0 3f"},
    {"quillon.pb.KeyValue",
     [] {
       auto m = std::make_unique<pb::KeyValue>();
       m->set_type(pb::KeyValue::DOUBLE);
       // The eight-byte counterpart: 1.5 is 0x3ff8000000000000, again low byte first, after the
       // tag 29 (field 5, wire type 1).
       m->set_double_value(1.5);
       return m;
     },
     "10 06  29 00 00 00 00 00 00 f8 3f"},
    {"quillon.pb.MessageBody",
     [] {
       auto m = std::make_unique<pb::MessageBody>();
       m->set_type(pb::MessageBody::CHAT);
       *m->mutable_from() = jidNamed("u");
       *m->mutable_to() = jidNamed("g");
       auto* content = m->add_contents();
       // TEXT is 0 but still appears as 08 00, because it was set. With the text's four bytes that
       // makes the content's length 6.
       content->set_type(pb::MessageBody_Content::TEXT);
       content->set_text("hi");
       auto* ext = m->add_exts();
       ext->set_key("e");
       ext->set_type(pb::KeyValue::BOOL);
       ext->set_varint_value(1);
       // 300 needs two varint bytes: its low seven bits are 0x2c, written as ac with the
       // continuation bit, and 300 >> 7 leaves 02.
       m->set_ack_message_id(300);
       return m;
     },
     "08 01  12 03 12 01 75  1a 03 12 01 67  22 06 08 00 12 02 68 69"
     "  2a 07 0a 01 65 10 01 18 01  30 ac 02"},
    {"quillon.pb.MessageBody.Content",
     [] {
       auto m = std::make_unique<pb::MessageBody_Content>();
       m->set_type(pb::MessageBody_Content::IMAGE);
       m->set_latitude(1.0);
       m->set_longitude(-2.0);
       m->set_address("a");
       m->set_displayname("n");
       m->set_remotepath("r");
       m->set_secretkey("s");
       m->set_filelength(-1);
       m->set_action("x");
       m->add_params()->set_key("p");
       m->set_duration(3);
       // Two doubles at nine bytes each, tag included, give the length 0x12, which is 18. The
       // second mutable_size() call returns the same sub-message, so width and height end up
       // together.
       m->mutable_size()->set_width(80);
       m->mutable_size()->set_height(120);
       m->set_thumbnailremotepath("R");
       m->set_thumbnailsecretkey("S");
       // From field 16 on, the tag itself takes two bytes: 16 * 8 + 2 is 130, written as 82 01.
       // The two fields after it start with 88 01 and 92 01 for the same reason.
       m->set_thumbnaildisplayname("t");
       m->set_thumbnailfilelength(5);
       // Only the width is set, so the sub-message is nine bytes long and holds no height.
       m->mutable_thumbnailsize()->set_width(1);
       return m;
     },
     "08 01  19 00 00 00 00 00 00 f0 3f  21 00 00 00 00 00 00 00 c0  2a 01 61  32 01 6e"
     "  3a 01 72  42 01 73  48 ff ff ff ff ff ff ff ff ff 01  52 01 78  5a 03 0a 01 70"
     "  60 03  6a 12 09 00 00 00 00 00 00 54 40 11 00 00 00 00 00 00 5e 40"
     "  72 01 52  7a 01 53  82 01 01 74  88 01 05  92 01 09 09 00 00 00 00 00 00 f0 3f"},
    {"quillon.pb.MSync",
     [] {
       auto m = std::make_unique<pb::MSync>();
       m->set_version(pb::MSync::MSYNC_V1);
       *m->mutable_guid() = jidNamed("u");
       m->set_auth("t");
       m->set_compress_algorimth(1);
       m->set_crypto(2);
       m->set_user_agent("a");
       m->set_pov(7);
       m->set_command(pb::MSync::PROVISION);
       m->set_device_id(9);
       m->set_payload("p");
       return m;
     },
     // payload (9) goes before device_id (10) although declared after it.
     "08 00  12 03 12 01 75  1a 01 74  20 01  28 02  32 01 61  38 07  40 03  4a 01 70  50 09"},
    {"quillon.pb.CommSyncUL",
     [] {
       auto m = std::make_unique<pb::CommSyncUL>();
       m->mutable_meta()->set_id(1);
       m->mutable_meta()->set_ns(pb::Meta::CHAT);
       m->set_key(5);
       *m->mutable_queue() = jidNamed("q");
       return m;
     },
     "0a 04 08 01 28 01  10 05  1a 03 12 01 71"},
    {"quillon.pb.CommSyncDL",
     [] {
       auto m = std::make_unique<pb::CommSyncDL>();
       m->mutable_status()->set_error_code(pb::Status::REFUSED);
       m->mutable_status()->set_reason("r");
       m->set_meta_id(2);
       m->set_server_id(3);
       // Each meta gets its own tag and length, in the order added: 22 02 08 04, then 22 02 08 05.
       m->add_metas()->set_id(4);
       m->add_metas()->set_id(5);
       m->set_next_key(6);
       *m->mutable_queue() = jidNamed("q");
       m->set_is_last(true);
       m->set_timestamp(7);
       return m;
     },
     "0a 05 08 01 12 01 72  10 02  18 03  22 02 08 04  22 02 08 05  28 06  32 03 12 01 71"
     "  38 01  40 07"},
    {"quillon.pb.CommNotice",
     [] {
       auto m = std::make_unique<pb::CommNotice>();
       *m->mutable_queue() = jidNamed("q");
       return m;
     },
     "0a 03 12 01 71"},
    {"quillon.pb.CommUnreadUL", [] { return std::make_unique<pb::CommUnreadUL>(); }, ""},
    {"quillon.pb.CommUnreadDL",
     [] {
       auto m = std::make_unique<pb::CommUnreadDL>();
       m->mutable_status()->set_error_code(pb::Status::REDIRECT);
       // Lengths nest from the inside out: host and port take five bytes, and the status around
       // them takes nine, made of two for the code, two for the tag and length of the redirect,
       // and its five.
       auto* redirect = m->mutable_status()->add_redirect_info();
       redirect->set_host("h");
       redirect->set_port(80);
       auto* unread = m->add_unread();
       *unread->mutable_queue() = jidNamed("q");
       // The queue's identity takes five bytes with its tag and length, and the count two, hence
       // the length 07.
       unread->set_n(2);
       m->set_timestamp(9);
       return m;
     },
     "0a 09 08 05 1a 05 0a 01 68 10 50  12 07 0a 03 12 01 71 10 02  18 09"},
    {"quillon.pb.Meta",
     [] {
       auto m = std::make_unique<pb::Meta>();
       m->set_id(1);
       *m->mutable_from() = jidNamed("u");
       *m->mutable_to() = jidNamed("g");
       m->set_timestamp(2);
       m->set_ns(pb::Meta::MUC);
       m->set_payload("x");
       return m;
     },
     "08 01  12 03 12 01 75  1a 03 12 01 67  20 02  28 02  32 01 78"},
    {"quillon.pb.Provision",
     [] {
       auto m = std::make_unique<pb::Provision>();
       m->set_os_type(pb::Provision::OS_TYPE_2);
       m->set_version("1");
       m->set_network_type(pb::Provision::NETWORK_TYPE_1);
       m->set_app_sign("s");
       m->add_compress_type(pb::Provision::COMPRESS_ZLIB);
       m->add_compress_type(pb::Provision::COMPRESS_NONE);
       m->add_encrypt_type(pb::Provision::ENCRYPT_NONE);
       m->set_encrypt_key("k");
       // OK is 0, yet setting it makes the status present and non-empty: 42 02 08 00.
       m->mutable_status()->set_error_code(pb::Status::OK);
       return m;
     },
     // Repeated enums stay unpacked: one tag per value.
     "08 02  12 01 31  18 01  22 01 73  28 01  28 00  30 00  3a 01 6b  42 02 08 00"},
    {"quillon.pb.MUCBody",
     [] {
       auto m = std::make_unique<pb::MUCBody>();
       *m->mutable_muc_id() = jidNamed("g");
       m->set_operation(pb::MUCBody::INVITE);
       *m->mutable_from() = jidNamed("u");
       *m->add_tos() = jidNamed("a");
       *m->add_tos() = jidNamed("b");
       auto* setting = m->mutable_setting();
       setting->set_name("n");
       setting->set_desc("d");
       setting->set_type(pb::MUCBody_Setting::STYLE_1);
       // The negative limit takes eleven bytes with its tag, half of the setting's length of 0x16,
       // which is 22.
       setting->set_max_users(-1);
       setting->set_owner("o");
       m->set_reason("r");
       m->set_is_chatroom(true);
       m->mutable_status()->set_error_code(pb::MUCBody_Status::MUC_NOT_FOUND);
       m->mutable_status()->set_description("x");
       return m;
     },
     "0a 03 12 01 67  10 07  1a 03 12 01 75  22 03 12 01 61  22 03 12 01 62"
     "  2a 16 0a 01 6e 12 01 64 18 01 20 ff ff ff ff ff ff ff ff ff 01 2a 01 6f"
     "  32 01 72  38 01  42 05 08 03 12 01 78"},
    {"quillon.pb.RosterBody",
     [] {
       auto m = std::make_unique<pb::RosterBody>();
       m->set_operation(pb::RosterBody::BAN);
       m->mutable_status()->set_error_code(pb::RosterBody_Status::ERROR_1);
       *m->mutable_from() = jidNamed("u");
       *m->add_tos() = jidNamed("a");
       m->set_reason("r");
       m->set_roster_ver("v");
       m->set_bi_direction(true);
       return m;
     },
     "08 06  12 02 08 01  1a 03 12 01 75  22 03 12 01 61  2a 01 72  32 01 76  38 01"},
    {"quillon.pb.StatisticsBody",
     [] {
       auto m = std::make_unique<pb::StatisticsBody>();
       m->set_operation(pb::StatisticsBody::LOGIN_REPORT);
       // The value 16 still fits in a single byte, so this reads 10 10: first the tag of field 2,
       // then the value.
       m->set_os(pb::StatisticsBody::OS_TYPE_16);
       m->set_version("v");
       m->set_network(pb::StatisticsBody::NETWORK_TYPE_3);
       // 150 splits into the low seven bits 0x16, written as 96 with the continuation bit, and the
       // remaining 01.
       m->set_im_time(150);
       m->set_chat_time(300);
       return m;
     },
     "08 00  10 10  1a 01 76  20 03  28 96 01  30 ac 02"},
};

// Checks both directions against the same handwritten bytes. Decoding starts from those bytes and
// not from the encoder's output, so an encoder and a decoder that share a mistake cannot agree
// with each other unnoticed.
TEST(WireSchemaTest, EveryMessageKindEncodesAndDecodesAsTheSchemaSays) {
  for (const auto& c : kEncodingCases) {
    SCOPED_TRACE(c.typeName);
    auto message = c.build();
    EXPECT_EQ(message->GetTypeName(), c.typeName);
    const std::string expected = bytes(c.expected);
    // Both sides go through hex so that a failure prints readable byte pairs.
    EXPECT_EQ(hex(message->SerializeAsString()), hex(expected));
    // The size computed ahead of writing has to match the bytes, since the length prefix of a
    // nested message depends on it.
    EXPECT_EQ(message->ByteSizeLong(), expected.size());

    // New() makes an empty message of the same concrete type and hands over ownership, which the
    // unique_ptr takes.
    std::unique_ptr<MessageLite> decoded(message->New());
    // A failed parse ends the whole test here, so later cases do not run; the EXPECT checks above
    // let the loop go on.
    ASSERT_TRUE(decoded->ParseFromString(expected));
    EXPECT_EQ(hex(decoded->SerializeAsString()), hex(expected));
  }
}

// The C++ class joins nested names with underscores, while the type name keeps the dots of the
// schema.
TEST(WireSchemaTest, NestedTypeNames) {
  EXPECT_EQ(pb::MessageBody_Content_Size().GetTypeName(), "quillon.pb.MessageBody.Content.Size");
  EXPECT_EQ(pb::MUCBody_Setting().GetTypeName(), "quillon.pb.MUCBody.Setting");
  EXPECT_EQ(pb::MUCBody_Status().GetTypeName(), "quillon.pb.MUCBody.Status");
  EXPECT_EQ(pb::RosterBody_Status().GetTypeName(), "quillon.pb.RosterBody.Status");
  EXPECT_EQ(pb::Status().GetTypeName(), "quillon.pb.Status");
  EXPECT_EQ(pb::RedirectInfo().GetTypeName(), "quillon.pb.RedirectInfo");
  EXPECT_EQ(pb::MetaQueue().GetTypeName(), "quillon.pb.MetaQueue");
}

TEST(WireSchemaTest, AbsentFieldsReadTheirDefaultsAndEmptyMessagesAreZeroBytes) {
  pb::MSync sync;
  // Empty input is a valid message, as no field is required.
  ASSERT_TRUE(sync.ParseFromString(""));
  EXPECT_EQ(sync.SerializeAsString(), "");
  EXPECT_FALSE(sync.has_version());
  EXPECT_FALSE(sync.has_guid());
  // Compares addresses: an absent sub-message reads as the shared default instance, so the getter
  // neither returns null nor makes the field present.
  EXPECT_EQ(&sync.guid(), &pb::JID::default_instance());
  EXPECT_EQ(sync.command(), pb::MSync::SYNC);

  // The value type has no 0, so an absent type reads BOOL (1).
  pb::KeyValue kv;
  EXPECT_FALSE(kv.has_type());
  EXPECT_EQ(kv.type(), pb::KeyValue::BOOL);
  EXPECT_EQ(kv.value_case(), pb::KeyValue::VALUE_NOT_SET);

  // A set field is written even when it holds its default.
  pb::MessageBody body;
  // Merely asking for the mutable sub-message makes it present, and it is then written with length
  // 0.
  body.mutable_from();
  sync.set_version(pb::MSync::MSYNC_V1);
  EXPECT_EQ(hex(body.SerializeAsString()), "12 00");
  EXPECT_EQ(hex(sync.SerializeAsString()), "08 00");

  // Handing in no identity leaves guid absent.
  sync.set_allocated_guid(new pb::JID(jidNamed("u")));
  // The message now owns the JID passed in; the call with nullptr below frees it, so the test must
  // not delete it.
  EXPECT_TRUE(sync.has_guid());
  sync.set_allocated_guid(nullptr);
  EXPECT_FALSE(sync.has_guid());
  EXPECT_EQ(&sync.guid(), &pb::JID::default_instance());
}

TEST(WireSchemaTest, ValueChoiceKeepsOneMember) {
  pb::KeyValue kv;
  kv.set_float_value(1.5f);
  kv.set_string_value("a");
  // Setting the string dropped the float, so only field 6 is written, with the tag 32.
  EXPECT_FALSE(kv.has_float_value());
  EXPECT_EQ(hex(kv.SerializeAsString()), "32 01 61");

  // Fields 3 and then 6 on the wire: the member read last wins.
  ASSERT_TRUE(kv.ParseFromString(bytes("18 07  32 01 61")));
  EXPECT_EQ(kv.value_case(), pb::KeyValue::kStringValue);
  EXPECT_EQ(kv.string_value(), "a");
  EXPECT_EQ(hex(kv.SerializeAsString()), "32 01 61");

  // Clearing empties the choice and puts the type back to BOOL.
  kv.set_type(pb::KeyValue::JSON_STRING);
  kv.Clear();
  EXPECT_EQ(kv.value_case(), pb::KeyValue::VALUE_NOT_SET);
  EXPECT_FALSE(kv.has_type());
  EXPECT_EQ(kv.type(), pb::KeyValue::BOOL);
}

// An enum value outside its set leaves the field absent and travels on as an
// unrecognised varint under the field's own number, after the known fields.
TEST(WireSchemaTest, UnknownEnumValuesAreRetainedNotApplied) {
  {
    pb::MSync sync;
    ASSERT_TRUE(sync.ParseFromString(bytes("38 07  40 04  4a 01 70")));
    EXPECT_TRUE(sync.has_pov());
    EXPECT_TRUE(sync.has_payload());
    EXPECT_FALSE(sync.has_command());
    // 40 04 stood between the two known fields on input and comes out last, still under the number
    // of the command field.
    EXPECT_EQ(hex(sync.SerializeAsString()), "38 07 4a 01 70 40 04");
  }
  {
    pb::KeyValue kv;
    ASSERT_TRUE(kv.ParseFromString(bytes("0a 01 6b  10 09  18 01")));
    EXPECT_FALSE(kv.has_type());
    EXPECT_EQ(kv.type(), pb::KeyValue::BOOL);
    EXPECT_EQ(hex(kv.SerializeAsString()), "0a 01 6b 18 01 10 09");
  }
  {
    pb::MessageBody body;
    ASSERT_TRUE(body.ParseFromString(bytes("08 06  22 02 08 07")));
    EXPECT_FALSE(body.has_type());
    EXPECT_EQ(body.type(), pb::MessageBody::NORMAL);
    ASSERT_EQ(body.contents_size(), 1);
    EXPECT_FALSE(body.contents(0).has_type());
    EXPECT_EQ(body.contents(0).type(), pb::MessageBody_Content::TEXT);
    // Each message keeps its own unrecognised values. The 08 07 stays inside the content, whose
    // length remains 2, while the outer 08 06 moves behind the content.
    EXPECT_EQ(hex(body.SerializeAsString()), "22 02 08 07 08 06");
  }
  {
    pb::MUCBody muc;
    // 14 is hexadecimal for 20, one more than the highest operation.
    ASSERT_TRUE(muc.ParseFromString(bytes("10 14")));
    EXPECT_FALSE(muc.has_operation());
    EXPECT_EQ(hex(muc.SerializeAsString()), "10 14");
  }
}

// Probes the edges of each enum rather than every value. The two os sets have a gap, 0 to 4 and
// then 16, so numbers inside the gap are tried as well. The parses after the table show that the
// decoder applies the same sets as the IsValid functions.
TEST(WireSchemaTest, EnumAcceptedSets) {
  struct Case {
    const char* name;
    // The generated IsValid functions share this signature, so enums of different types fit in one
    // table.
    bool (*isValid)(int);
    std::vector<int> accepted;
    std::vector<int> refused;
  };
  const Case cases[] = {
      {"KeyValue type", pb::KeyValue_ValueType_IsValid, {1, 8}, {0, 9}},
      {"chat type", pb::MessageBody_Type_IsValid, {0, 5}, {-1, 6}},
      {"content type", pb::MessageBody_Content_Type_IsValid, {0, 6}, {7}},
      {"version", pb::MSync_Version_IsValid, {0, 1}, {2}},
      {"command", pb::MSync_Command_IsValid, {0, 3}, {4}},
      {"namespace", pb::Meta_NameSpace_IsValid, {0, 4}, {5}},
      {"status code", pb::Status_ErrorCode_IsValid, {0, 10}, {11}},
      {"provision os", pb::Provision_OsType_IsValid, {0, 4, 16}, {5, 15, 17}},
      {"provision network", pb::Provision_NetworkType_IsValid, {0, 5}, {6}},
      {"compress", pb::Provision_CompressType_IsValid, {0, 1}, {2}},
      {"encrypt", pb::Provision_EncryptType_IsValid, {0}, {1}},
      {"muc operation", pb::MUCBody_Operation_IsValid, {0, 19}, {20}},
      {"muc style", pb::MUCBody_Setting_Type_IsValid, {0, 4}, {5}},
      {"muc status", pb::MUCBody_Status_ErrorCode_IsValid, {0, 5}, {6}},
      {"roster operation", pb::RosterBody_Operation_IsValid, {0, 9}, {10}},
      {"roster status", pb::RosterBody_Status_ErrorCode_IsValid, {0, 3}, {4}},
      {"statistics operation", pb::StatisticsBody_Operation_IsValid, {0, 2}, {3}},
      {"statistics os", pb::StatisticsBody_OsType_IsValid, {0, 4, 16}, {5, 17}},
      {"statistics network", pb::StatisticsBody_NetworkType_IsValid, {0, 5}, {6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int v : c.accepted)
      EXPECT_TRUE(c.isValid(v)) << v;
    for (int v : c.refused)
      EXPECT_FALSE(c.isValid(v)) << v;
  }

  pb::Provision provision;
  // Hexadecimal 10 is 16, the value beyond the gap; the refused 05 and 11 are 5 and 17.
  ASSERT_TRUE(provision.ParseFromString(bytes("08 10")));
  EXPECT_TRUE(provision.has_os_type());
  for (const char* refused : {"08 05", "08 11"}) {
    ASSERT_TRUE(provision.ParseFromString(bytes(refused)));
    // Parsing clears the message first, so the os type accepted earlier cannot linger and hide a
    // refusal.
    EXPECT_FALSE(provision.has_os_type()) << refused;
  }
  pb::StatisticsBody statistics;
  ASSERT_TRUE(statistics.ParseFromString(bytes("10 10")));
  EXPECT_TRUE(statistics.has_os());
  // The os is field 2 in this message, hence the tag 10 where the provision uses 08.
  ASSERT_TRUE(statistics.ParseFromString(bytes("10 05")));
  EXPECT_FALSE(statistics.has_os());
}

// The same field 5 arrives with the tag 2a as one packed run or with 28 before each value. Readers
// must take both, while writing uses only the second form.
TEST(WireSchemaTest, RepeatedEnumsAcceptBothFormsAndAreWrittenUnpacked) {
  pb::Provision provision;
  // Packed run holding 1 and 2: 2 is not a compress type.
  ASSERT_TRUE(provision.ParseFromString(bytes("2a 02 01 02")));
  // The refused value is left out of the list without failing the parse or losing the valid value
  // beside it.
  ASSERT_EQ(provision.compress_type_size(), 1);
  EXPECT_EQ(provision.compress_type(0), pb::Provision::COMPRESS_ZLIB);

  ASSERT_TRUE(provision.ParseFromString(bytes("28 01 28 00")));
  // Two and not three: the parse replaced the list left by the packed run.
  ASSERT_EQ(provision.compress_type_size(), 2);
  // Without this, the value added next would join the two already in the list.
  provision.Clear();
  provision.add_compress_type(pb::Provision::COMPRESS_ZLIB);
  EXPECT_EQ(hex(provision.SerializeAsString()), "28 01");
}

TEST(WireSchemaTest, UnrecognisedFieldsTravelOnAfterKnownFields) {
  // Field 15 (varint) read first is written after device_id (10).
  pb::MSync sync;
  ASSERT_TRUE(sync.ParseFromString(bytes("78 01  08 00  50 09")));
  EXPECT_EQ(hex(sync.SerializeAsString()), "08 00 50 09 78 01");

  // A known number arriving with another wire type is kept as unrecognised.
  ASSERT_TRUE(sync.ParseFromString(bytes("0a 01 00")));
  // The tag 0a is field 1 with wire type 2, but version is a varint. This also shows that the
  // version from the previous parse is gone.
  EXPECT_FALSE(sync.has_version());
  EXPECT_EQ(hex(sync.SerializeAsString()), "0a 01 00");

  // A message without fields keeps everything, groups included.
  const std::string unknown = bytes("08 01  12 01 61  1b 08 05 1c  25 01 02 03 04");
  // The input covers the wire types in turn: a varint, a length-delimited field, a group (1b opens
  // it, 1c closes it) and a four-byte value. This message knows none of them, so the bytes must
  // come back in their original order.
  pb::CommUnreadUL ping;
  ASSERT_TRUE(ping.ParseFromString(unknown));
  EXPECT_EQ(hex(ping.SerializeAsString()), hex(unknown));

  // Copies keep them; clearing drops them.
  pb::CommUnreadUL copy(ping);
  EXPECT_EQ(hex(copy.SerializeAsString()), hex(unknown));
  copy.Clear();
  EXPECT_EQ(copy.SerializeAsString(), "");

  // A CONFERENCE meta passes through unchanged.
  const std::string conference = bytes("08 01  28 04  32 03 01 02 03");
  pb::Meta meta;
  ASSERT_TRUE(meta.ParseFromString(conference));
  // The namespace 4 is a recognised value, so it is applied and not kept aside. The payload is
  // opaque bytes at this level and is not parsed further.
  EXPECT_EQ(meta.ns(), pb::Meta::CONFERENCE);
  EXPECT_EQ(hex(meta.SerializeAsString()), hex(conference));
}

TEST(WireSchemaTest, ScalarEncodingsAtTheEdges) {
  struct Case {
    const char* name;
    // Returns finished bytes, so that cases built on different message types can share the table.
    std::function<std::string()> encode;
    const char* expected;
  };
  const Case cases[] = {
      {"negative int32 is a ten-byte varint",
       [] {
         pb::MessageBody_Content c;
         c.set_filelength(-1);
         return c.SerializeAsString();
       },
       "48 ff ff ff ff ff ff ff ff ff 01"},
      {"largest uint64",
       [] {
         pb::Meta m;
         // 64 bits in groups of seven need ten bytes, the last holding a single bit. These are the
         // same bytes as for -1 above; only the field's type tells them apart.
         m.set_id(UINT64_MAX);
         return m.SerializeAsString();
       },
       "08 ff ff ff ff ff ff ff ff ff 01"},
      {"uint32 is not sign-extended",
       [] {
         pb::RedirectInfo r;
         // Four groups of seven cover 28 bits and the last four bits give 0f, so it stops at five
         // bytes.
         r.set_port(UINT32_MAX);
         return r.SerializeAsString();
       },
       "10 ff ff ff ff 0f"},
      {"two-byte tag of field 16",
       [] {
         pb::MessageBody_Content c;
         // An empty string that was set still counts as present: two tag bytes and the length 0.
         c.set_thumbnaildisplayname("");
         return c.SerializeAsString();
       },
       "82 01 00"},
      {"login report writes 1, 5, 6",
       [] {
         pb::StatisticsBody s;
         // The setters run in the opposite order to the expected bytes, which shows that field
         // numbers, not calls, decide the order of writing.
         s.set_chat_time(2);
         s.set_im_time(1);
         s.set_operation(pb::StatisticsBody::LOGIN_REPORT);
         return s.SerializeAsString();
       },
       "08 00 28 01 30 02"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hex(c.encode()), hex(bytes(c.expected))) << c.name;

  pb::MUCBody_Setting setting;
  ASSERT_TRUE(setting.ParseFromString(bytes("20 ff ff ff ff ff ff ff ff ff 01")));
  // The ten-byte form is cut back to 32 bits on reading and gives -1 again.
  EXPECT_EQ(setting.max_users(), -1);

  pb::MessageBody_Content content;
  ASSERT_TRUE(content.ParseFromString(bytes("88 01 05  92 01 09 11 00 00 00 00 00 00 f0 3f")));
  EXPECT_EQ(content.thumbnailfilelength(), 5);
  // Inside the nine-byte sub-message the tag 11 is field 2, so only the height was sent.
  EXPECT_EQ(content.thumbnailsize().height(), 1.0);
  EXPECT_EQ(hex(content.SerializeAsString()), "88 01 05 92 01 09 11 00 00 00 00 00 00 f0 3f");

  // bool: any non-zero varint reads true and is written back as 1.
  pb::RosterBody roster;
  ASSERT_TRUE(roster.ParseFromString(bytes("38 02")));
  EXPECT_TRUE(roster.bi_direction());
  EXPECT_EQ(hex(roster.SerializeAsString()), "38 01");
}

// Covers how fields combine, both through MergeFrom and when one input carries a field twice:
// lists grow, scalars take the later value, and sub-messages merge inside.
TEST(WireSchemaTest, MergeRules) {
  pb::CommSyncDL into;
  into.add_metas()->set_id(1);
  into.add_metas()->set_id(2);
  into.set_next_key(10);
  pb::CommSyncDL from;
  from.add_metas()->set_id(3);
  from.add_metas()->set_id(4);
  from.set_next_key(20);
  into.MergeFrom(from);
  ASSERT_EQ(into.metas_size(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(into.metas(i).id(), static_cast<uint64_t>(i + 1));
  EXPECT_EQ(into.next_key(), 20u);

  pb::Meta meta;
  meta.set_id(7);
  meta.set_payload("p");
  // Fields absent from the source leave the target alone, so the id and payload below must
  // survive.
  pb::Meta nsOnly;
  nsOnly.set_ns(pb::Meta::ROSTER);
  meta.MergeFrom(nsOnly);
  EXPECT_EQ(meta.id(), 7u);
  EXPECT_EQ(meta.payload(), "p");
  EXPECT_EQ(meta.ns(), pb::Meta::ROSTER);

  // Sub-messages merge field by field; unrecognised bytes are appended.
  pb::MSync a;
  ASSERT_TRUE(a.ParseFromString(bytes("12 03 0a 01 61  78 01")));
  pb::MSync b;
  ASSERT_TRUE(b.ParseFromString(bytes("12 03 12 01 62  78 02")));
  a.MergeFrom(b);
  EXPECT_EQ(a.guid().app_key(), "a");
  EXPECT_EQ(a.guid().name(), "b");
  // The merged identity has the length 6, three bytes from each side. Field 15 appears twice
  // because unrecognised fields are not combined, even under the same number.
  EXPECT_EQ(hex(a.SerializeAsString()), "12 06 0a 01 61 12 01 62 78 01 78 02");

  // Parsing the same field twice merges a sub-message, replaces a scalar.
  pb::MSync twice;
  // The two identities are separated by a command, so merging does not depend on the repeats being
  // adjacent.
  ASSERT_TRUE(twice.ParseFromString(bytes("12 03 0a 01 61  40 01  12 03 12 01 62  40 02")));
  EXPECT_EQ(twice.guid().app_key(), "a");
  EXPECT_EQ(twice.guid().name(), "b");
  EXPECT_EQ(twice.command(), pb::MSync::NOTICE);
}

TEST(WireSchemaTest, MalformedInputFailsCleanly) {
  const char* const malformed[] = {
      "08",              // truncated varint
      "08 ff ff",        // truncated varint
      "4a 05 70",        // length beyond the input
      "4e 00",           // wire type 6
      "4f 00",           // wire type 7
      "08 00 00 08 01",  // tag 0 before the end
      "08 00 0c",        // end-group tag before the end
      "7b 08 01",        // group without its end tag
  };
  // Some inputs begin with a valid version field, so a parser that stopped quietly at the first
  // fault and reported success would fail here.
  for (const char* input : malformed) {
    pb::MSync sync;
    EXPECT_FALSE(sync.ParseFromString(bytes(input))) << input;
  }

  // Groups nested past the recursion limit are refused, not followed.
  std::string deep;
  // 7b opens a group of field 15 and 7c closes it. The groups are balanced, so depth is the only
  // reason to refuse them; protobuf's default limit is 100.
  for (int i = 0; i < 200; ++i)
    deep += bytes("7b");
  for (int i = 0; i < 200; ++i)
    deep += bytes("7c");
  pb::MSync sync;
  EXPECT_FALSE(sync.ParseFromString(deep));
  std::string shallow;
  for (int i = 0; i < 50; ++i)
    shallow += bytes("7b");
  for (int i = 0; i < 50; ++i)
    shallow += bytes("7c");
  // Fifty levels stay within the limit, which shows that unknown groups as such are accepted. It
  // also shows that a message can be parsed into again after a failed parse.
  EXPECT_TRUE(sync.ParseFromString(shallow));
}

}  // namespace
