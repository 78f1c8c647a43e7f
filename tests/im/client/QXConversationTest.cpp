// Conversations of the client interface over a real per-user database: the
// paged loads and their argument rules, the ext dictionary, message edits,
// read marks and the state shared with the core conversation.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "im/client/QXConversation.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/runtime/QXPathUtil.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXConversationManager.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/client/ClientFixture.h"

namespace {

using CoreMessage = quillon::QXMessage;

// The ids of a page, in its order.
std::vector<std::string> ids(const QXConversation::Messages& page) {
  std::vector<std::string> out;
  for (const auto& m : page)
    out.push_back(m->messageId());
  return out;
}

std::vector<std::string> range(int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i)
    out.push_back("m" + std::to_string(i));
  return out;
}

// User "u1"'s database in the test's home, with its core conversations.
class ConversationTest : public qxtest::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    std::filesystem::create_directories(home + "/im");
    paths = std::make_shared<quillon::QXPathUtil>(home + "/im");
    db = std::make_shared<quillon::QXDatabase>(paths);
    db->open("u1");
    ASSERT_TRUE(db->isOpen());
    manager = std::make_unique<quillon::QXConversationManager>(nullptr, db);
  }
  void TearDown() override {
    manager.reset();
    db->close();
    ClientFixture::TearDown();
  }

  std::shared_ptr<quillon::QXConversation> core(const std::string& id, int32_t type = 1) {
    return manager->conversationWithType(id, type, true, true);
  }
  std::shared_ptr<QXConversation> conversation(const std::string& id, int32_t type = 1) {
    return QXConversation::initWithCoreConversation(core(id, type));
  }

  // A received, unread message stored through the core conversation; a
  // text body unless `image`.
  std::shared_ptr<CoreMessage> add(quillon::QXConversation& conv,
                                   const std::string& id,
                                   int64_t time,
                                   const std::string& from = "u2",
                                   const std::string& text = "hello",
                                   bool image = false) {
    auto m = std::make_shared<CoreMessage>(id, CoreMessage::GROUPCHAT, time, time);
    m->setConversationId(conv.conversationId());
    m->setFrom(from);
    m->setTo(conv.conversationId());
    m->setMsgDirection(from == "u1" ? CoreMessage::SEND : CoreMessage::RECEIVE);
    m->setStatus(CoreMessage::SUCCESS);
    m->setIsRead(from == "u1");
    if (image)
      m->addBody(std::make_shared<quillon::QXImageMessageBody>());
    else
      m->addBody(std::make_shared<quillon::QXTextMessageBody>(text));
    EXPECT_TRUE(conv.insertMessage(m));
    return m;
  }

  // The conversation's ext column as stored.
  std::string storedExt(const std::string& id) {
    sqlite3* raw = nullptr;
    sqlite3_stmt* st = nullptr;
    std::string out = "<none>";
    sqlite3_open(paths->databaseFile("u1").c_str(), &raw);
    sqlite3_prepare_v2(raw, "SELECT ext FROM conversation WHERE id=?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return out;
  }

  std::shared_ptr<quillon::QXPathUtil> paths;
  std::shared_ptr<quillon::QXDatabase> db;
  std::unique_ptr<quillon::QXConversationManager> manager;
};

TEST_F(ConversationTest, PropertiesReadThroughTheCoreConversation) {
  auto c = conversation("Room7", 2);
  EXPECT_EQ(c->conversationId(), "room7");
  EXPECT_EQ(c->type(), QXConversationTypeChatRoom);
  EXPECT_EQ(c->unreadMessagesCount(), 0);
  EXPECT_EQ(c->latestMessage(), nullptr);
  EXPECT_EQ(c->latestMessageFromOthers(), nullptr);
  EXPECT_TRUE(c->loadMoreMessagesFromId("", 20, QXMessageSearchDirectionUp).empty());

  auto& coreConv = *c->getCoreConversation();
  add(coreConv, "r1", 1000, "u2");
  add(coreConv, "s1", 2000, "u1");
  EXPECT_EQ(c->unreadMessagesCount(), 1);
  ASSERT_NE(c->latestMessage(), nullptr);
  EXPECT_EQ(c->latestMessage()->messageId(), "s1");
  ASSERT_NE(c->latestMessageFromOthers(), nullptr);
  EXPECT_EQ(c->latestMessageFromOthers()->messageId(), "r1");
  // Every read is a new wrapper of the same core message.
  auto a = c->latestMessage();
  auto b = c->latestMessage();
  EXPECT_NE(a, b);
  EXPECT_EQ(a->getCoreMessage(), b->getCoreMessage());

  // A second wrapper of the core conversation sees the same state, and a
  // wrapper keeps acting on its core conversation after the core dropped it.
  auto other = QXConversation::initWithCoreConversation(c->getCoreConversation());
  ASSERT_TRUE(other->markAllMessagesAsRead());
  EXPECT_EQ(c->unreadMessagesCount(), 0);
  manager->removeConversation("room7", false);
  add(coreConv, "r2", 3000, "u2");
  EXPECT_EQ(c->latestMessage()->messageId(), "r2");
  EXPECT_EQ(c->unreadMessagesCount(), 1);

  // Without a core conversation everything reads empty and answers NO.
  QXConversation none(nullptr);
  EXPECT_EQ(none.conversationId(), "");
  EXPECT_EQ(none.unreadMessagesCount(), 0);
  EXPECT_EQ(none.latestMessage(), nullptr);
  EXPECT_TRUE(none.ext().isNil());
  EXPECT_FALSE(none.markAllMessagesAsRead());
  EXPECT_TRUE(none.loadMoreMessagesFromId("", 20, 0).empty());
}

TEST_F(ConversationTest, PageFromIdFollowsTheArgumentRules) {
  auto c = conversation("g1");
  for (int i = 0; i < 30; ++i)
    add(*c->getCoreConversation(), "m" + std::to_string(i), 1000 + i);
  struct Case {
    const char* name;
    std::string refId;
    int32_t limit;
    int32_t direction;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"no id, up: the newest, ascending", "", 20, QXMessageSearchDirectionUp, range(10, 29)},
      // The core pages newer messages only from a reference message.
      {"no id, down: nothing", "", 5, QXMessageSearchDirectionDown, {}},
      {"negative limit is one", "", -5, QXMessageSearchDirectionUp, range(29, 29)},
      {"older than the reference", "m10", 3, QXMessageSearchDirectionUp, range(7, 9)},
      {"newer than the reference", "m10", 3, QXMessageSearchDirectionDown, range(11, 13)},
      {"zero limit passes unchanged", "", 0, QXMessageSearchDirectionUp, {}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(ids(c->loadMoreMessagesFromId(k.refId, k.limit, k.direction)), k.expected) << k.name;
}

TEST_F(ConversationTest, FilteredLoadsByKindKeywordSenderAndTime) {
  auto c = conversation("g1");
  auto& coreConv = *c->getCoreConversation();
  const int64_t now = dispatch::Clock::wallMillis();
  add(coreConv, "t1", now - 500, "u2", "lunch at noon");
  add(coreConv, "i1", now - 400, "u2", "", true);
  add(coreConv, "t2", now - 300, "u3", "no lunch today");
  add(coreConv, "i2", now - 200, "u3", "", true);
  // Stored with a time after now: "now" searches leave it out.
  add(coreConv, "i3", now + 60000, "u2", "", true);

  struct Case {
    const char* name;
    QXConversation::Messages page;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"images before now", c->loadMoreMessagesWithType(QXMessageBodyTypeImage, -1, 10, "", 0),
       {"i1", "i2"}},
      {"texts before now", c->loadMoreMessagesWithType(QXMessageBodyTypeText, -1, 10, "", 0),
       {"t1", "t2"}},
      {"images of one sender",
       c->loadMoreMessagesWithType(QXMessageBodyTypeImage, -1, 10, "u2", 0), {"i1"}},
      {"images after a time",
       c->loadMoreMessagesWithType(QXMessageBodyTypeImage, now - 300, 10, "", 1), {"i2", "i3"}},
      {"keyword before now", c->loadMoreMessagesContain("lunch", -1, 10, "", 0), {"t1", "t2"}},
      {"keyword of one sender", c->loadMoreMessagesContain("lunch", -1, 10, "u3", 0), {"t2"}},
      {"no keyword: everything", c->loadMoreMessagesContain("", -1, 1, "", 0), {"i2"}},
      {"time range", c->loadMoreMessagesFrom(now - 450, now - 250, 10), {"i1", "t2"}},
      {"time range capped", c->loadMoreMessagesFrom(0, now + 100000, 2), {"i2", "i3"}},
  };
  for (const auto& k : cases)
    EXPECT_EQ(ids(k.page), k.expected) << k.name;
  // The wrappers carry the body class of their kind.
  auto images = c->loadMoreMessagesWithType(QXMessageBodyTypeImage, -1, 1, "", 0);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_NE(images[0]->body(), nullptr);
  EXPECT_EQ(images[0]->body()->type(), QXMessageBodyTypeImage);
}

TEST_F(ConversationTest, ExtIsStoredAsJsonTextAndReadBackMutable) {
  auto c = conversation("g1");
  EXPECT_TRUE(c->ext().isNil());

  c->setExt(ns::Value::dict({{"top", true},
                             {"name", "class 3"},
                             {"inner", ns::Value::dict({{"n", 5}, {"list", ns::Value::array({1, "x"})}})}}));
  EXPECT_EQ(storedExt("g1"), R"({"inner":{"list":[1,"x"],"n":5},"name":"class 3","top":true})");
  EXPECT_TRUE(c->updateConversationExtToDB());
  ns::Value ext = c->ext();
  ASSERT_TRUE(ext["inner"].isDictionary());
  EXPECT_EQ(ext["inner"]["n"].intValue(), 5);
  EXPECT_EQ(ext["inner"]["list"].at(1).string(), "x");
  // Nested containers change in place; the stored text does not.
  ns::Value* inner = ext.find("inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(inner->set("n", 6));
  EXPECT_TRUE(inner->find("list")->push(2));
  EXPECT_EQ(ext["inner"]["n"].intValue(), 6);
  EXPECT_EQ(c->ext()["inner"]["n"].intValue(), 5);
  // A new wrapper of the stored row reads the same.
  manager = std::make_unique<quillon::QXConversationManager>(nullptr, db);
  EXPECT_EQ(conversation("g1")->ext()["name"].string(), "class 3");

  // A value JSON cannot hold stores nothing, not part of the dictionary.
  c->setExt(ns::Value::dict({{"ok", 1}, {"bad", std::numeric_limits<double>::quiet_NaN()}}));
  EXPECT_EQ(c->ext()["name"].string(), "class 3");
  EXPECT_EQ(storedExt("g1"), R"({"inner":{"list":[1,"x"],"n":5},"name":"class 3","top":true})");

  // Empty and nil dictionaries store the empty text, which reads nil.
  c->setExt(ns::Value::dict());
  EXPECT_EQ(storedExt("g1"), "");
  EXPECT_TRUE(c->ext().isNil());
  c->setExt(ns::Value::dict({{"a", 1}}));
  c->setExt({});
  EXPECT_EQ(storedExt("g1"), "");
  EXPECT_TRUE(c->ext().isNil());

  // A stored text that is not JSON reads nil and is left as it is.
  ASSERT_TRUE(c->getCoreConversation()->setExtField("{not json"));
  EXPECT_TRUE(c->ext().isNil());
  EXPECT_EQ(storedExt("g1"), "{not json");
}

TEST_F(ConversationTest, InsertUpdateDeleteAndReadMarks) {
  auto c = conversation("u2", 0);
  auto& coreConv = *c->getCoreConversation();
  add(coreConv, "r1", 1000);
  add(coreConv, "r2", 2000);
  ASSERT_EQ(c->unreadMessagesCount(), 2);

  // A new outgoing message is stored as it is: sent, pending. Nothing goes
  // out (there is no client here to send it).
  auto m = QXMessage::initWithConversationID("u2", "u1", "u2",
                                             QXTextMessageBody::initWithText("hi"), {});
  ASSERT_TRUE(c->insertMessage(m));
  auto stored = db->loadMessage(m->messageId());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->msgDirection(), CoreMessage::SEND);
  EXPECT_EQ(stored->status(), CoreMessage::NEW);
  EXPECT_EQ(c->latestMessage()->messageId(), m->messageId());
  EXPECT_EQ(c->unreadMessagesCount(), 2);

  m->setStatus(QXMessageStatusFailed);
  ASSERT_TRUE(c->updateMessage(m));
  auto loaded = c->loadMessageWithId(m->messageId());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->status(), QXMessageStatusFailed);
  EXPECT_EQ(loaded->body()->type(), QXMessageBodyTypeText);

  // Missing messages and empty ids answer NO or nil and change nothing.
  auto bare = std::make_shared<QXMessage>(nullptr);
  for (const auto& bad : {std::shared_ptr<QXMessage>(), bare}) {
    EXPECT_FALSE(c->insertMessage(bad));
    EXPECT_FALSE(c->updateMessage(bad));
  }
  EXPECT_FALSE(c->markMessageAsReadWithId(""));
  EXPECT_FALSE(c->deleteMessageWithId(""));
  EXPECT_EQ(c->loadMessageWithId(""), nullptr);
  EXPECT_EQ(c->loadMessageWithId("nope"), nullptr);
  EXPECT_EQ(c->unreadMessagesCount(), 2);

  ASSERT_TRUE(c->markMessageAsReadWithId("r1"));
  EXPECT_EQ(c->unreadMessagesCount(), 1);
  EXPECT_TRUE(c->loadMessageWithId("r1")->isRead());
  ASSERT_TRUE(c->deleteMessageWithId(m->messageId()));
  EXPECT_EQ(c->loadMessageWithId(m->messageId()), nullptr);
  EXPECT_EQ(c->latestMessage()->messageId(), "r2");
  ASSERT_TRUE(c->markAllMessagesAsRead());
  EXPECT_EQ(c->unreadMessagesCount(), 0);
  ASSERT_TRUE(c->deleteAllMessages());
  EXPECT_EQ(c->latestMessage(), nullptr);
  EXPECT_TRUE(c->loadMoreMessagesFromId("", 20, 0).empty());
}

}  // namespace
