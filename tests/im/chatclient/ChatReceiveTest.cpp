// Receiving chat messages inside a core client: sync pages pushed by the
// sandbox's IM server are split into receipts, commands and messages,
// stored in real SQLite files and reported in order; the conversation
// rules, automatic downloads and diagnostic commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "im/groups/QXGroupManager.h"
#include "im/groups/data/QXChatroom.h"
#include "im/protocol/generated/jid.pb.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXChatManagerListener.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXMessagePrivate.h"
#include "tests/im/chatclient/CoreClientFixture.h"

namespace quillon::testing {
namespace {

using ovtest::eventually;
using Ids = std::vector<std::string>;
using WireBody = pb::MessageBody;
using WireContent = pb::MessageBody_Content;

// Every report as "<kind>:<id>,<id>..." in the order heard, and the
// messages reported.
class Reports : public QXChatManagerListener {
 public:
  void onReceiveMessages(const MessageList& messages) override { add("msgs", messages); }
  void onReceiveCmdMessages(const MessageList& messages) override { add("cmds", messages); }
  void onReceiveHasReadAcks(const MessageList& messages) override { add("read", messages); }
  void onReceiveHasDeliveredAcks(const MessageList& messages) override {
    add("delivered", messages);
  }
  // Only the entry text is kept here, so attachment notices are not findable through message(). A
  // good result has code 0, so message 71 gives "attachment:71:0".
  void onMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>& message,
                                         const std::shared_ptr<QXError>& error) override {
    log_.add("attachment:" + message->msgId() + ":" + std::to_string(error->code));
  }
  std::vector<std::string> all() { return log_.all(); }
  // Compares whole entries, so counting "attachment:71:0" leaves out a notice for 71 that carries
  // another error code.
  int count(const std::string& entry) {
    const auto entries = all();
    return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
  }
  // Returns null while the id has not been reported, which is what pushUntil polls on. The pointer
  // is the very object the listener was given, so later changes to the message show in it.
  std::shared_ptr<QXMessage> message(const std::string& id) {
    std::lock_guard<std::mutex> lk(mu_);
    for (const auto& m : messages_)
      if (m->msgId() == id) return m;
    return nullptr;
  }
  // Whether each reported message had its delivery receipt flag when heard.
  std::vector<bool> ackedWhenHeard() {
    std::lock_guard<std::mutex> lk(mu_);
    return acked_;
  }

 private:
  // Shared by the four list reports. The messages are stored before the entry is logged, so a test
  // that sees an entry in all() can look its messages up.
  void add(const std::string& kind, const MessageList& messages) {
    std::string entry = kind + ":";
    {
      std::lock_guard<std::mutex> lk(mu_);
      for (size_t i = 0; i < messages.size(); ++i) {
        // The comma goes before the second and later ids: 11, 15 and 16 reported as messages give
        // "msgs:11,15,16", and an empty list would give "msgs:".
        entry += (i ? "," : "") + messages[i]->msgId();
        messages_.push_back(messages[i]);
        // The flag is copied now because the message object is shared and its flag may change
        // after the report.
        acked_.push_back(messages[i]->isDeliverAcked());
      }
    }
    log_.add(entry);
  }
  CallLog log_;
  std::mutex mu_;
  MessageList messages_;
  // One flag per reported message of whatever kind, commands and receipts included, in the order
  // heard.
  std::vector<bool> acked_;
};

// Runs one core client against the sandbox server. Tests build wire messages with the static
// helpers, push them as a page to the user's connection, wait for a report, then compare the
// reports, the database and what the server received.
class ChatReceiveTest : public CoreClientFixture {
 protected:
  // The base comes first because it makes the client that chat() reaches into. Login is left to
  // the tests, so that they can change the configuration before it and the listener is in place
  // before anything arrives.
  void SetUp() override {
    CoreClientFixture::SetUp();
    chat().addListener(&reports);
  }
  // The listener goes while the client still exists; after the base's teardown there may be no
  // chat manager to remove it from.
  void TearDown() override {
    chat().removeListener(&reports);
    CoreClientFixture::TearDown();
  }

  // Looked up through the client on each call, so it stays right after a test replaces the client
  // with a new one.
  QXChatManager& chat() { return *client->impl().chatManager(); }
  QXGroupManager& groups() { return *client->impl().groupManager(); }

  static void setJid(pb::JID& jid, const std::string& name) {
    jid.set_name(name);
    jid.set_app_key(kAppKey);
  }
  // A chat meta of the wire type from `from` to `to` with the given id.
  static pb::Meta meta(uint64_t id, const std::string& from, const std::string& to,
                       const WireBody& body) {
    // The sender and receiver are written here on the envelope, apart from those inside the
    // serialized body. The two normally agree; a test can make them differ by changing the
    // envelope afterwards.
    pb::Meta m;
    m.set_id(id);
    m.set_ns(pb::Meta_NameSpace_CHAT);
    setJid(*m.mutable_from(), from);
    setJid(*m.mutable_to(), to);
    m.set_payload(body.SerializeAsString());
    return m;
  }
  // The type is an int so that the enum constants pass without a cast at the call. An empty name
  // leaves that side of the body unset rather than set to an empty JID.
  static WireBody body(int type, const std::string& from, const std::string& to) {
    WireBody b;
    b.set_type(static_cast<pb::MessageBody_Type>(type));
    if (!from.empty()) setJid(*b.mutable_from(), from);
    if (!to.empty()) setJid(*b.mutable_to(), to);
    return b;
  }
  static pb::Meta text(uint64_t id, const std::string& from, const std::string& to,
                       int type = WireBody::CHAT, const std::string& words = "hello") {
    WireBody b = body(type, from, to);
    auto* c = b.add_contents();
    c->set_type(WireContent::TEXT);
    c->set_text(words);
    return meta(id, from, to, b);
  }
  static pb::Meta command(uint64_t id, const std::string& from, const std::string& to,
                          const std::string& action, int type = WireBody::CHAT) {
    WireBody b = body(type, from, to);
    auto* c = b.add_contents();
    c->set_type(WireContent::COMMAND);
    c->set_action(action);
    return meta(id, from, to, b);
  }
  // The envelope's id is 0; the message being acknowledged is named by ack_message_id in the body.
  // The receiver is the logged-in user, whose sent message it is about.
  static pb::Meta receipt(int type, uint64_t ackId, const std::string& from) {
    WireBody b = body(type, from, kUser);
    b.set_ack_message_id(ackId);
    return meta(0, from, kUser, b);
  }

  // A group of the sandbox owned by its first member.
  void putGroup(const std::string& id, std::vector<std::string> members) {
    sandbox::ImGroup g;
    g.id = id;
    // Read before the list is moved from on the next line. The list must not be empty, since
    // front() needs an element.
    g.owner = members.front();
    g.members = std::move(members);
    server->model().putGroup(g);
  }
  // Returns without waiting for the client to handle the page.
  void push(const std::vector<pb::Meta>& metas) { sync().deliver(kUser, metas); }
  // Pushes the page and waits until the last report names `lastId`.
  void pushUntil(const std::vector<pb::Meta>& metas, const std::string& lastId) {
    // The id must be one that gets reported. A message stored without a report, or a consumed
    // command, would never be found, so tests end a page with a plain message or an unknown
    // command as a marker.
    push(metas);
    ASSERT_TRUE(eventually([&] { return reports.message(lastId) != nullptr; })) << lastId;
  }
  // Used before checking that a report is absent, so that a callback still queued cannot turn up
  // after the check.
  void drainCallbacks() { ASSERT_TRUE(drainTaskThread(*chat().callbackThread())); }
  // The DELIVER_ACK uploads the server read from the user, as "to:ackId".
  std::vector<std::string> deliveryAcks() {
    std::vector<std::string> out;
    // Goes through the sync frames the server has read so far. Frames of other users, frames
    // without a message, other namespaces and other body types are skipped, so ordinary sends do
    // not count as receipts.
    for (const auto& f : sync().received(sandbox::ImSyncServer::kCommandSync)) {
      pb::CommSyncUL ul;
      if (f.user != kUser || !ul.ParseFromString(f.payload) || !ul.has_meta() ||
          ul.meta().ns() != pb::Meta_NameSpace_CHAT)
        continue;
      WireBody b;
      if (b.ParseFromString(ul.meta().payload()) && b.type() == WireBody::DELIVER_ACK)
        out.push_back(b.to().name() + ":" + std::to_string(b.ack_message_id()));
    }
    return out;
  }
  // Type 0 is the single chat; the tests use 1 for a group and 2 for a chatroom. With false as the
  // last argument a missing conversation comes back as null, so looking one up does not make it.
  std::shared_ptr<QXConversation> conversation(const std::string& id) {
    return chat().conversationWithType(id, 0, false);
  }

  // A fixture member, so it outlives TearDown, where it is unregistered.
  Reports reports;
};

TEST_F(ChatReceiveTest, APageIsSplitIntoReceiptsCommandsAndMessagesReportedInThatOrder) {
  loggedIn();
  // Two of the user's sent messages, stored, for the receipts.
  for (const char* id : {"901", "902"}) {
    // Receipts find their message by id in the database, so both messages get a fixed id and are
    // stored before the page is pushed.
    auto m = QXMessage::createSendMessage(kUser, "bob", std::make_shared<QXTextMessageBody>("x"),
                                          QXMessage::CHAT);
    m->setMsgId(id);
    m->setStatus(QXMessage::SUCCESS);
    chat().storeMessage(m, true);
  }
  pb::Meta bodyless = text(13, "bob", kUser);
  // Not a readable protobuf message: every byte says that another follows, and then the payload
  // ends.
  bodyless.set_payload("\xff\xff\xff");
  WireBody odd = body(WireBody::CHAT, "bob", kUser);
  odd.add_contents()->set_type(WireContent::TEXT);
  odd.mutable_contents(0)->set_text("first");
  // A content type this client does not know: the rest stays.
  odd.add_contents()->ParseFromString(std::string("\x08\x63", 2));
  // Receipts are mixed in between messages, and the read receipt comes before the delivery
  // receipt, so the expected order can come only from the split. Dropped are the second 11, the
  // receipt for the unknown 999, the unreadable 13 and 14, whose type is not a chat type.
  push({text(11, "bob", kUser), receipt(WireBody::READ_ACK, 902, "bob"),
        command(12, "bob", kUser, "refresh"), text(11, "bob", kUser),
        receipt(WireBody::DELIVER_ACK, 901, "bob"), receipt(WireBody::READ_ACK, 999, "bob"),
        bodyless, text(14, "bob", kUser, WireBody::NORMAL), meta(15, "bob", kUser, odd),
        text(16, "Bob", kUser)});
  // Four lists are expected, one for each kind, however many messages each holds.
  ASSERT_TRUE(eventually([&] { return reports.all().size() == 4; }));
  EXPECT_EQ(reports.all(),
            (Ids{"delivered:901", "read:902", "cmds:12", "msgs:11,15,16"}));

  // The receipts are also written to the stored rows, not just reported.
  EXPECT_TRUE(db().loadMessage("901")->isDeliverAcked());
  EXPECT_TRUE(db().loadMessage("902")->isReadAcked());
  EXPECT_FALSE(db().messageExists("12"));  // commands are never stored
  for (const char* id : {"13", "14", "999"}) EXPECT_FALSE(db().messageExists(id)) << id;
  auto odd15 = db().loadMessage("15");
  ASSERT_NE(odd15, nullptr);
  // The unknown content is dropped on its own; it does not take the readable text beside it, or
  // the message, with it.
  ASSERT_EQ(odd15->bodies().size(), 1u);
  EXPECT_EQ(static_cast<QXTextMessageBody&>(*odd15->bodies()[0]).text(), "first");

  // One id twice in the page: stored once, reported once, counted once.
  auto bob = conversation("bob");
  ASSERT_NE(bob, nullptr);
  // The three are 11, 15 and 16. The command adds nothing, and the message from "Bob" counts in
  // the conversation of "bob".
  EXPECT_EQ(bob->unreadMessagesCount(), 3);
  // The sender as received; the conversation is the lower-case one.
  auto upper = reports.message("16");
  EXPECT_EQ(upper->from(), "Bob");
  EXPECT_EQ(upper->conversationId(), "bob");
  EXPECT_EQ(upper->msgDirection(), QXMessage::RECEIVE);
  EXPECT_EQ(upper->status(), QXMessage::SUCCESS);
}

TEST_F(ChatReceiveTest, WireFieldsBecomeBodiesAndAttributes) {
  loggedIn();
  WireBody b = body(WireBody::CHAT, "bob", kUser);
  // This image gets no thumbnail path or secret, unlike the video below, so that the fallback to
  // its own is exercised.
  auto* image = b.add_contents();
  image->set_type(WireContent::IMAGE);
  image->set_displayname("p.jpg");
  image->set_remotepath("http://h/org/app/chatfiles/u1");
  image->set_secretkey("s1");
  image->set_filelength(77);
  image->mutable_size()->set_width(640);
  image->mutable_size()->set_height(480);
  auto* video = b.add_contents();
  video->set_type(WireContent::VIDEO);
  video->set_remotepath("http://h/org/app/chatfiles/v1");
  video->set_thumbnailremotepath("http://h/org/app/chatfiles/t1");
  video->set_thumbnailsecretkey("ts");
  video->set_duration(9);
  // On a video this size ends up as the thumbnail's size, while on the image above it is the size
  // of the image itself.
  video->mutable_size()->set_width(160);
  video->mutable_size()->set_height(90);
  auto* cmd = b.add_contents();
  cmd->set_type(WireContent::COMMAND);
  cmd->set_action("act");
  auto* p1 = cmd->add_params();
  p1->set_key("k");
  p1->set_type(pb::KeyValue::STRING);
  p1->set_string_value("v");
  // An integer parameter, there to be left out: the command body keeps just the string pair k and
  // v.
  auto* p2 = cmd->add_params();
  p2->set_key("n");
  p2->set_type(pb::KeyValue::INT);
  p2->set_varint_value(3);
  // One attribute case: the wire type, how to fill the value field that goes with it, and a check
  // of both the type and the value that arrive.
  struct Ext {
    pb::KeyValue::ValueType type;
    std::function<void(pb::KeyValue&)> set;
    std::function<bool(const QXAttributeValue&)> check;
  };
  // The values are picked so that a wrong width shows: 4000000000 is above the int32 maximum of
  // 2147483647, and 1 shifted by 40 needs more than 32 bits. 1.5 and 2.25 are exact in binary, so
  // comparing with == is sound.
  const std::vector<std::pair<std::string, Ext>> exts = {
      {"b", {pb::KeyValue::BOOL, [](auto& kv) { kv.set_varint_value(1); },
             [](const auto& v) { return v.isBool() && v.boolValue(); }}},
      {"i", {pb::KeyValue::INT, [](auto& kv) { kv.set_varint_value(-5); },
             [](const auto& v) { return v.isInt32() && v.int32Value() == -5; }}},
      {"u", {pb::KeyValue::UINT, [](auto& kv) { kv.set_varint_value(4000000000LL); },
             [](const auto& v) { return v.isUInt32() && v.uint32Value() == 4000000000u; }}},
      {"l", {pb::KeyValue::INT64, [](auto& kv) { kv.set_varint_value(1LL << 40); },
             [](const auto& v) { return v.isInt64() && v.int64Value() == (1LL << 40); }}},
      {"f", {pb::KeyValue::FLOAT, [](auto& kv) { kv.set_float_value(1.5f); },
             [](const auto& v) { return v.isFloat() && v.floatValue() == 1.5f; }}},
      {"d", {pb::KeyValue::DOUBLE, [](auto& kv) { kv.set_double_value(2.25); },
             [](const auto& v) { return v.isDouble() && v.doubleValue() == 2.25; }}},
      {"s", {pb::KeyValue::STRING, [](auto& kv) { kv.set_string_value("t"); },
             [](const auto& v) { return v.isString() && v.stringValue() == "t"; }}},
      {"j", {pb::KeyValue::JSON_STRING, [](auto& kv) { kv.set_string_value("{\"a\":1}"); },
             [](const auto& v) { return v.isJsonString() && v.stringValue() == "{\"a\":1}"; }}},
  };
  for (const auto& [key, ext] : exts) {
    auto* kv = b.add_exts();
    kv->set_key(key);
    kv->set_type(ext.type);
    ext.set(*kv);
  }
  // A key without a type or value must be dropped, which the size check on the attributes further
  // down proves.
  b.add_exts()->set_key("untyped");
  // The command body makes it a command message: reported, not stored.
  pushUntil({meta(21, "bob", kUser, b)}, "21");
  auto m = reports.message("21");
  // Bodies keep the order of the wire contents. The casts below are unchecked and rely on it:
  // image, video, command.
  ASSERT_EQ(m->bodies().size(), 3u);
  const auto& img = static_cast<QXImageMessageBody&>(*m->bodies()[0]);
  EXPECT_EQ(img.displayName(), "p.jpg");
  EXPECT_EQ(img.fileLength(), 77);
  EXPECT_EQ(img.size(), (QXMessageBody::Size{640, 480}));
  // No thumbnail of its own: the image's path and secret.
  EXPECT_EQ(img.thumbnailRemotePath(), "http://h/org/app/chatfiles/u1");
  EXPECT_EQ(img.thumbnailSecretKey(), "s1");
  const auto& vid = static_cast<QXVideoMessageBody&>(*m->bodies()[1]);
  EXPECT_EQ(vid.thumbnailRemotePath(), "http://h/org/app/chatfiles/t1");
  EXPECT_EQ(vid.thumbnailSecretKey(), "ts");
  EXPECT_EQ(vid.duration(), 9);
  EXPECT_EQ(vid.thumbnailSize(), (QXMessageBody::Size{160, 90}));
  const auto& c = static_cast<QXCmdMessageBody&>(*m->bodies()[2]);
  EXPECT_EQ(c.action(), "act");
  EXPECT_EQ(c.params(), (QXCmdMessageBody::Params{{"k", "v"}}));
  const auto attributes = m->ext();
  // Eight typed attributes went in and eight come out, so with the loop below finding each of them
  // there is no room for "untyped".
  EXPECT_EQ(attributes.size(), exts.size());
  for (const auto& [key, ext] : exts) {
    ASSERT_TRUE(attributes.count(key)) << key;
    EXPECT_TRUE(ext.check(*attributes.at(key))) << key;
  }
  EXPECT_EQ(reports.all(), (Ids{"cmds:21"}));
  EXPECT_FALSE(db().messageExists("21"));
}

// Texts a sender's client put on the wire that are not UTF-8 (a character
// cut short, an encoded surrogate, a broken file name or attribute) arrive
// with U+FFFD for what does not decode, and the database gives back what
// the chat showed.
TEST_F(ChatReceiveTest, TextsThatDoNotDecodeArriveRepairedAndReadBackAsShown) {
  loggedIn();
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  WireBody file = body(WireBody::CHAT, "bob", kUser);
  auto* content = file.add_contents();
  content->set_type(WireContent::FILE);
  content->set_displayname("notes\xFF.txt");
  content->set_remotepath("http://h/org/app/chatfiles/f1");
  auto* kv = file.add_exts();
  kv->set_key("k\xC0");
  kv->set_type(pb::KeyValue::STRING);
  // The first two bytes of a three-byte character with the last one missing.
  kv->set_string_value("v\xE4\xBD");
  pushUntil({text(51, "bob", kUser, WireBody::CHAT, "before"),
             text(52, "bob", kUser, WireBody::CHAT, "half \xE4\xBD"),
             text(53, "bob", kUser, WireBody::CHAT, "\xED\xB0\x80"), meta(54, "bob", kUser, file),
             text(55, "bob", kUser, WireBody::CHAT, "after")},
            "55");
  // The page arrives whole: a text that does not decode costs neither its own message nor its
  // neighbours.
  EXPECT_EQ(reports.all(), (Ids{"msgs:51,52,53,54,55"}));
  // A character cut short becomes one U+FFFD for both of its bytes, while an encoded surrogate
  // becomes three, one for each byte.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"51", "before"}, {"52", "half " + fffd}, {"53", fffd + fffd + fffd}, {"55", "after"}};
  for (const auto& [id, shown] : texts) {
    auto live = reports.message(id);
    ASSERT_EQ(live->bodies().size(), 1u);
    EXPECT_EQ(static_cast<QXTextMessageBody&>(*live->bodies()[0]).text(), shown) << id;
  }
  auto live = reports.message("54");
  ASSERT_EQ(live->bodies().size(), 1u);
  EXPECT_EQ(static_cast<QXFileMessageBody&>(*live->bodies()[0]).displayName(),
            "notes" + fffd + ".txt");
  ASSERT_EQ(live->ext().count("k" + fffd), 1u);
  EXPECT_EQ(live->ext().at("k" + fffd)->stringValue(), "v" + fffd);

  // A second connection to the user's database reads the rows anew, as the
  // chat does after a restart.
  QXDatabase stored(std::make_shared<QXPathUtil>(work.path()));
  stored.open(kUser);
  ASSERT_TRUE(stored.isOpen());
  const auto page = stored.loadMoreConversationMessages("bob", "", 10, 0);
  // All five rows load, the repaired ones among them.
  ASSERT_EQ(page.size(), 5u);
  for (const auto& row : page) {
    // Makes sure the row is a separate object from the one reported; otherwise the comparison
    // below would compare a message with itself and prove nothing.
    ASSERT_NE(row.get(), reports.message(row->msgId()).get());
    EXPECT_EQ(QXMessagePrivate::bodiesToJson(*row, true),
              QXMessagePrivate::bodiesToJson(*reports.message(row->msgId()), true))
        << row->msgId();
  }
}

TEST_F(ChatReceiveTest, MessagesAlreadyStoredAreNotReportedAgain) {
  loggedIn();
  // The group and the chatroom are made known first, so that their messages are reported and
  // conversations exist for them. What is left to test is the repetition.
  chat().onUpdateMyGroupList({groups().groupWithId("g1")});
  chat().onUpdateJoinedChatrooms({std::make_shared<QXChatroom>("r1")});
  pushUntil({text(31, "bob", kUser), text(32, "bob", "g1", WireBody::GROUPCHAT),
             text(33, "bob", "r1", WireBody::CHATROOM)},
            "33");
  // Both conversations are held across the second delivery, and the counts below are read from
  // these same objects.
  auto single = conversation("bob");
  auto group = chat().conversationWithType("g1", 1, false);
  ASSERT_NE(single, nullptr);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(single->unreadMessagesCount(), 1);
  EXPECT_EQ(group->unreadMessagesCount(), 1);

  // The server delivers all three again (an acknowledgement lost before a
  // reconnect), then a fresh one.
  pushUntil({text(31, "bob", kUser), text(32, "bob", "g1", WireBody::GROUPCHAT),
             text(33, "bob", "r1", WireBody::CHATROOM), text(34, "bob", kUser)},
            "34");
  EXPECT_EQ(reports.all(), (Ids{"msgs:31,32,33", "msgs:34"}));
  // 31 and 34 make two; the repeated 31 adds neither to the unread count nor to the total.
  EXPECT_EQ(single->unreadMessagesCount(), 2);
  EXPECT_EQ(single->messagesCount(), 2);
  EXPECT_EQ(group->unreadMessagesCount(), 1);
  EXPECT_EQ(group->messagesCount(), 1);
}

TEST_F(ChatReceiveTest, AMessageSentFromAnotherDeviceIsFiledAsSentWithoutAReceipt) {
  configs->enableDeliveryAck = true;
  loggedIn();
  // "Alice" differs from the login name by case alone and still counts as the user. Message 42
  // follows as an incoming one that does get a receipt.
  pushUntil({text(41, "Alice", "bob"), text(42, "bob", kUser)}, "42");
  auto mine = reports.message("41");
  EXPECT_EQ(mine->msgDirection(), QXMessage::SEND);
  EXPECT_EQ(mine->status(), QXMessage::SUCCESS);
  EXPECT_EQ(mine->conversationId(), "bob");
  EXPECT_FALSE(mine->isDeliverAcked());
  // Waiting for 42's receipt gives the absence of one for 41 a meaning: 41 comes earlier in the
  // page, and by now receipts have gone out.
  ASSERT_TRUE(sync().waitFor([&] { return !deliveryAcks().empty(); }));
  EXPECT_EQ(deliveryAcks(), (Ids{"bob:42"}));
  // Only 42 is unread; a message of the user's own does not count, though it is in the same
  // conversation.
  EXPECT_EQ(conversation("bob")->unreadMessagesCount(), 1);
}

TEST_F(ChatReceiveTest, DeliveryReceiptsGoBackBeforeTheReport) {
  configs->enableDeliveryAck = true;
  loggedIn();
  chat().onUpdateMyGroupList({groups().groupWithId("g1")});
  // A command in single chat, a group message and a plain single-chat message: the first and last
  // get a receipt, the group message none.
  pushUntil({command(51, "bob", kUser, "refresh"), text(52, "bob", "g1", WireBody::GROUPCHAT),
             text(53, "carol", kUser)},
            "53");
  EXPECT_EQ(reports.all(), (Ids{"cmds:51", "msgs:52,53"}));
  // Each single-chat message carried its receipt flag when reported.
  EXPECT_EQ(reports.ackedWhenHeard(), (std::vector<bool>{true, false, true}));
  ASSERT_TRUE(sync().waitFor([&] { return deliveryAcks().size() == 2; }));
  EXPECT_EQ(deliveryAcks(), (Ids{"bob:51", "carol:53"}));
  // The flag is stored as well as set on the reported object.
  EXPECT_TRUE(db().loadMessage("53")->isDeliverAcked());
}

TEST_F(ChatReceiveTest, ConversationRules) {
  loggedIn();
  putGroup("listed", {"bob", kUser});
  // Differs from "listed" in just one respect that matters: the user is not a member. The client
  // is told of neither group beforehand; they exist in the server's model.
  putGroup("unlisted", {"bob", "carol"});
  chat().onUpdateJoinedChatrooms({std::make_shared<QXChatroom>("room1")});
  // 63 is sent as a group message to an id that is a joined chatroom, and 64 goes to a chatroom
  // that was not joined. 65 is the marker that ends the wait.
  pushUntil({text(61, "bob", "listed", WireBody::GROUPCHAT),
             text(62, "bob", "unlisted", WireBody::GROUPCHAT),
             text(63, "bob", "room1", WireBody::GROUPCHAT),
             text(64, "bob", "lost", WireBody::CHATROOM), text(65, "bob", kUser)},
            "65");
  EXPECT_EQ(reports.all(), (Ids{"msgs:61,63,65"}));
  // A group listing the user: its conversation made, the group joined.
  EXPECT_NE(chat().conversationWithType("listed", 1, false), nullptr);
  EXPECT_NE(groups().myGroupWithId("listed"), nullptr);
  // A group that does not: stored without a conversation, not joined.
  EXPECT_TRUE(db().messageExists("62"));
  EXPECT_EQ(chat().conversationWithType("unlisted", 1, false), nullptr);
  EXPECT_EQ(groups().myGroupWithId("unlisted"), nullptr);
  // A joined chatroom's id makes a group message a chatroom message.
  EXPECT_EQ(reports.message("63")->chatType(), QXMessage::CHATROOM);
  EXPECT_EQ(chat().conversationWithType("room1", 2, false)->conversationType(), 2);
  // A chatroom not joined: stored, not reported, no conversation.
  EXPECT_TRUE(db().messageExists("64"));
  EXPECT_EQ(chat().conversationWithType("lost", 2, false), nullptr);
}

TEST_F(ChatReceiveTest, ThumbnailsAndVoiceAreFetchedByThemselves) {
  loggedIn();
  putGroup("unlisted", {"bob"});
  auto fileContent = [&](WireContent::Type type, const std::string& bytes) {
    const sandbox::ImFile file = server->model().addFile(bytes, "application/octet-stream");
    // Each file gets a thumbnail distinct from its content, whether or not its message type uses
    // one.
    server->model().setThumbnail(file.uuid, "THUMB-" + file.uuid);
    WireContent c;
    c.set_type(type);
    c.set_displayname("f.bin");
    // The host is not the sandbox's, yet the downloads below succeed, so the client has to take
    // the file's path and ask its configured server for it.
    c.set_remotepath("https://elsewhere.example/org/app/chatfiles/" + file.uuid);
    c.set_secretkey(file.secret);
    return c;
  };
  auto with = [&](uint64_t id, const std::string& to, int type, const WireContent& c) {
    WireBody b = body(type, "bob", to);
    *b.add_contents() = c;
    return meta(id, "bob", to, b);
  };
  // 71 should fetch its thumbnail, 72 and 74 their voice, 73 nothing. 74 goes to a group without
  // the user, so it is fetched without a notice; 75 is the marker.
  pushUntil({with(71, kUser, WireBody::CHAT, fileContent(WireContent::IMAGE, "IMAGE")),
             with(72, kUser, WireBody::CHAT, fileContent(WireContent::VOICE, "VOICE")),
             with(73, kUser, WireBody::CHAT, fileContent(WireContent::FILE, "FILE")),
             with(74, "unlisted", WireBody::GROUPCHAT, fileContent(WireContent::VOICE, "V2")),
             text(75, "bob", kUser)},
            "75");
  // A notified download is heard as it starts and as it ends.
  auto voiceFetched = [&](const char* id) {
    // Reads the status from the database, because the download for 74 raises no notice to wait
    // for.
    auto m = db().loadMessage(id);
    return static_cast<QXVoiceMessageBody&>(*m->bodies()[0]).downloadStatus() ==
           QXMessageBody::SUCCEEDED;
  };
  // Two notices with code 0 for each of 71 and 72, one at the start and one at the end.
  ASSERT_TRUE(eventually([&] {
    return reports.count("attachment:71:0") == 2 && reports.count("attachment:72:0") == 2 &&
           voiceFetched("74");
  }));
  auto image = db().loadMessage("71");
  const auto& ib = static_cast<QXImageMessageBody&>(*image->bodies()[0]);
  EXPECT_EQ(ib.thumbnailDownloadStatus(), QXMessageBody::SUCCEEDED);
  EXPECT_EQ(ib.downloadStatus(), QXMessageBody::PENDING);  // the image itself waits
  EXPECT_TRUE(fileExists(ib.thumbnailLocalPath()));
  EXPECT_FALSE(fileExists(ib.localPath()));
  for (const char* id : {"72", "74"}) {
    auto voice = db().loadMessage(id);
    const auto& vb = static_cast<QXVoiceMessageBody&>(*voice->bodies()[0]);
    EXPECT_EQ(vb.downloadStatus(), QXMessageBody::SUCCEEDED) << id;
    EXPECT_TRUE(fileExists(vb.localPath())) << id;
  }
  auto file = db().loadMessage("73");
  // A plain file is not fetched by itself; it waits until it is asked for.
  EXPECT_EQ(static_cast<QXFileMessageBody&>(*file->bodies()[0]).downloadStatus(),
            QXMessageBody::PENDING);
  // Notified only for messages in a conversation of the user.
  drainCallbacks();
  // Matches on the prefix without an error code, so a failed download of 74 would be caught too.
  for (const auto& e : reports.all())
    EXPECT_EQ(e.find("attachment:74"), std::string::npos) << e;
}

// The core ends while a thumbnail and a voice fetched by themselves come
// down half way: both are cut (not waited for), nothing of them is left,
// neither in the downloads folder nor at their place, and the next login
// (which removes what a crash left there) finds them pending and fetches
// them whole.
TEST_F(ChatReceiveTest, TheEndCutsAutomaticDownloadsHalfWayAndTheNextLoginFetchesThemAgain) {
  loggedIn();
  const sandbox::ImFile picture = server->model().addFile("IMAGE", "image/png");
  // The thumbnail is the long answer, not the image, since the thumbnail is what gets fetched
  // without being asked for.
  server->model().setThumbnail(picture.uuid, std::string(4000, 't'));
  const sandbox::ImFile sound = server->model().addFile(std::string(4000, 'v'), "audio/amr");
  auto content = [&](WireContent::Type type, const sandbox::ImFile& file) {
    // Half of it comes, then the answer stalls.
    server->setFault("/org/app/chatfiles/" + file.uuid,
                     sandbox::Fault{.chunkBytes = 2000, .chunkDelay = std::chrono::seconds(100)});
    WireBody b = body(WireBody::CHAT, "bob", kUser);
    auto* c = b.add_contents();
    c->set_type(type);
    c->set_displayname("f.bin");
    c->set_remotepath("https://elsewhere.example/org/app/chatfiles/" + file.uuid);
    c->set_secretkey(file.secret);
    return b;
  };
  const std::string user = work.path() + "/appdata/" + kUser;
  const std::string downloads = user + "/" + QXDatabase::kDownloadsFolderName;
  // Lists the regular files at any depth. Errors go to ec and end the walk, so a folder that does
  // not exist gives an empty list instead of an exception.
  const auto filesBelow = [&](const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
      if (it->is_regular_file()) found.push_back(it->path().string());
    return found;
  };
  pushUntil({meta(71, "bob", kUser, content(WireContent::IMAGE, picture)),
             meta(72, "bob", kUser, content(WireContent::VOICE, sound))},
            "72");
  // Both answers must be stalled and both partial files on disk before the client ends; otherwise
  // there might be nothing to cut and nothing to clean up.
  ASSERT_TRUE(eventually(
      [&] { return server->pausedAnswers() == 2 && filesBelow(downloads).size() == 2; }));
  chat().removeListener(&reports);
  client.reset();
  EXPECT_EQ(filesBelow(user), std::vector<std::string>{});
  // Planted once the client is gone, so that its removal can be credited to the next login and not
  // to the teardown.
  const std::string left = downloads + "/tmp_70_Ab12Cd";
  std::ofstream(left) << "a crashed run's half";

  // Lifted before the new client starts, or its downloads would stall half way again.
  server->clearFaults();
  // The same configuration means the same work folder, so the new client opens the database the
  // first one left.
  client = QXChatClient::create(configs);
  chat().addListener(&reports);
  loggedIn();
  EXPECT_FALSE(fileExists(left));
  auto image = db().loadMessage("71");
  auto voice = db().loadMessage("72");
  ASSERT_TRUE(image && voice);
  // References into the two messages, which the shared pointers above keep alive. The same objects
  // are passed to the download calls, so their status can be watched through these.
  auto& ib = static_cast<QXImageMessageBody&>(*image->bodies()[0]);
  auto& vb = static_cast<QXVoiceMessageBody&>(*voice->bodies()[0]);
  // Pending, not failed: the end cut them, at once rather than at their
  // time limit.
  EXPECT_EQ(ib.thumbnailDownloadStatus(), QXMessageBody::PENDING);
  EXPECT_EQ(vb.downloadStatus(), QXMessageBody::PENDING);
  // The downloads are asked for explicitly here, on messages that the login had left pending.
  chat().downloadMessageThumbnail(image);
  chat().downloadMessageAttachments(voice);
  ASSERT_TRUE(eventually([&] {
    return ib.thumbnailDownloadStatus() == QXMessageBody::SUCCEEDED &&
           vb.downloadStatus() == QXMessageBody::SUCCEEDED;
  }));
  // The full 4000 bytes, so the 2000 that came before the cut were neither kept nor put in front
  // of the new ones.
  EXPECT_EQ(readFile(ib.thumbnailLocalPath()), std::string(4000, 't'));
  EXPECT_EQ(readFile(vb.localPath()), std::string(4000, 'v'));
  EXPECT_EQ(filesBelow(downloads), std::vector<std::string>{});
}

TEST_F(ChatReceiveTest, DiagnosticCommandsAreObeyedOnlyFromAllowedSendersInSingleChat) {
  // Written "Bob" while the commands come from "bob": the list is matched without regard to case.
  configs->setDiagnosticCommandSenders({"Bob"});
  loggedIn();
  QXLog& log = QXLog::getInstance();
  // The log is shared by the whole process, so its level is remembered here and put back at the
  // end for the tests that follow.
  const int32_t level = log.getLogLevel();
  LogLines lines;
  auto listRequests = [&] { return server->log().forPath(kListPath).size(); };

  // Anyone else, or the allowed sender in a group: consumed, no effect.
  log.setLogLevel(1);
  // Baselines for the DNS command, which when obeyed fetches the server list again and opens a new
  // connection.
  const size_t lists = listRequests();
  const int sessions = sync().acceptedCount();
  // The group is made known so that the group commands are turned down for being in a group, not
  // for coming from an unknown one.
  chat().onUpdateMyGroupList({groups().groupWithId("g1")});
  uint64_t id = 80;
  for (const char* action : {"qx_print_user", "qx_stop_debug", "qx_retrieve_dns"}) {
    // Entries in a braced list are evaluated left to right, so the ids run from 81 to 86 and stay
    // clear of 90.
    push({command(++id, "carol", kUser, action),
          command(++id, "bob", "g1", action, WireBody::GROUPCHAT)});
  }
  // An action the client does not know is passed on to listeners, whoever sent it, which makes it
  // a usable marker after the six before it.
  pushUntil({command(90, "carol", kUser, "qx_other")}, "90");
  EXPECT_EQ(reports.all(), (Ids{"cmds:90"}));
  EXPECT_EQ(lines.count("print user: "), 0);
  EXPECT_EQ(lines.count("QX DEBUG : "), 0);
  // Three actions, each tried by carol and by bob in the group, make six; "qx_other" is not
  // counted as ignored.
  EXPECT_EQ(lines.count("ignored diagnostic command "), 6);
  // Still the 1 set above; an obeyed stop command would have made it 2, as it does further down.
  EXPECT_EQ(log.getLogLevel(), 1);
  EXPECT_EQ(listRequests(), lists);
  EXPECT_EQ(sync().acceptedCount(), sessions);

  // From the allowed sender in single chat.
  pushUntil({command(91, "bob", kUser, "qx_print_user"), command(92, "bob", kUser, "qx_stop_debug"),
             command(93, "bob", kUser, "qx_other")},
            "93");
  EXPECT_EQ(lines.count("QX DEBUG : qx_print_user"), 1);
  EXPECT_EQ(lines.count("print user: alice appkey: org#app"), 1);
  EXPECT_EQ(log.getLogLevel(), 2);  // no start before: level 2
  pushUntil({command(94, "bob", kUser, "qx_retrieve_dns"), command(95, "bob", kUser, "qx_x")},
            "95");
  EXPECT_TRUE(eventually([&] { return listRequests() > lists; }));
  EXPECT_TRUE(eventually([&] { return sync().acceptedCount() > sessions; }));
  // The command replaces the connection, so the test waits until the client is connected again
  // before it goes on.
  EXPECT_TRUE(eventually([&] { return client->isConnected(); }));
  // The obeyed commands 91, 92 and 94 are consumed as well; listeners hear just the actions the
  // client does not know.
  EXPECT_EQ(reports.all(), (Ids{"cmds:90", "cmds:93", "cmds:95"}));
  for (const char* stored : {"90", "91", "93", "94"}) EXPECT_FALSE(db().messageExists(stored));
  log.setLogLevel(level);
}

TEST_F(ChatReceiveTest, ADiagnosticCommandWhoseUploaderIsAnotherUserIsIgnored) {
  configs->setDiagnosticCommandSenders({"bob"});
  loggedIn();
  LogLines lines;
  // The body claims bob; the server names carol as the uploader.
  pb::Meta forged = command(101, "bob", kUser, "qx_print_user");
  // Overwrites the envelope's sender after the body was serialized, so the body inside still says
  // bob.
  setJid(*forged.mutable_from(), "carol");
  pushUntil({forged, text(102, "bob", kUser)}, "102");
  EXPECT_EQ(lines.count("print user: "), 0);
  // The log line names the sender the body claims, bob, and not the uploader carol.
  EXPECT_EQ(lines.count("ignored diagnostic command qx_print_user from bob"), 1);
}

}  // namespace
}  // namespace quillon::testing
