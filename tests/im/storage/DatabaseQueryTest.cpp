#include <gtest/gtest.h>

#include <algorithm>

#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::DatabaseFixture;
using testing::textMessage;

std::vector<std::string> ids(const QXDatabase::MessageList& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    out.push_back(m->msgId());
  return out;
}

std::vector<std::string> range(int from, int to) {  // "m<from>".."m<to-1>"
  std::vector<std::string> out;
  for (int i = from; i < to; ++i)
    out.push_back("m" + std::to_string(i));
  return out;
}

// Thirty messages m0..m29 in "bob" at local times 1000..1029; their server
// times run the other way (2029..2000).
class QueryDb : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    QXDatabase::MessageList list;
    for (int i = 0; i < 30; ++i) {
      list.push_back(textMessage("m" + std::to_string(i), "bob", "bob", "text " + std::to_string(i),
                                 1000 + i, 2029 - i));
    }
    ASSERT_TRUE(db->insertMessages(list));
  }
};

TEST_F(QueryDb, PagesAroundAReferenceMessage) {
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", "m25", 20, 0)), range(5, 25));
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", "m25", 20, 1)), range(26, 30));
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", "", 3, 0)), range(27, 30));
  EXPECT_TRUE(db->loadMoreConversationMessages("bob", "", 3, 1).empty());
  EXPECT_TRUE(db->loadMoreConversationMessages("bob", "nope", 3, 0).empty());
  EXPECT_TRUE(db->loadMoreConversationMessages("", "m25", 3, 0).empty());
  EXPECT_EQ(db->loadMoreConversationMessages("bob", "m25", -1, 0).size(), 25u);  // no limit
}

// Pages that continue from a message follow the order (time, then storing
// order): a run of messages sharing one time is cut wherever a page ends,
// and every message still comes exactly once, also when the reference
// stands inside the run.
TEST_F(DatabaseFixture, PagesFromAMessageCutThroughRunsOfEqualTimes) {
  // Stored in this order; five messages share a local time, and five a
  // server time, the last of those stored after newer ones.
  struct Stored {
    const char* id;
    int64_t localTime;
    int64_t serverTime;
  };
  const std::vector<Stored> stored = {
      {"a", 10, 100}, {"b", 20, 200}, {"c", 30, 300}, {"d", 30, 300}, {"e", 30, 300},
      {"f", 30, 300}, {"g", 30, 350}, {"h", 40, 350}, {"i", 50, 400}, {"j", 15, 300},
  };
  for (const auto& s : stored)
    ASSERT_TRUE(db->insertMessage(textMessage(s.id, "bob", "bob", "x", s.localTime, s.serverTime)));
  ASSERT_TRUE(db->insertMessage(textMessage("other", "amy", "amy", "x", 30, 300)));
  // The whole conversation in order of (time, storing order).
  const std::vector<std::string> byLocal = {"a", "j", "b", "c", "d", "e", "f", "g", "h", "i"};
  const std::vector<std::string> byServer = {"a", "b", "c", "d", "e", "f", "j", "g", "h", "i"};

  for (const bool byServerTime : {false, true}) {
    config->byServerTime = byServerTime;
    const auto& order = byServerTime ? byServer : byLocal;
    for (const int size : {1, 2, 3, 4, 7}) {
      SCOPED_TRACE(std::string(byServerTime ? "by server time" : "by local time") + ", pages of " +
                   std::to_string(size));
      // Every reference, both ways: the `size` messages right before or
      // right after its own place.
      for (size_t at = 0; at < order.size(); ++at) {
        const std::vector<std::string> before(
            order.begin() + static_cast<std::ptrdiff_t>(at - std::min<size_t>(at, size)),
            order.begin() + static_cast<std::ptrdiff_t>(at));
        const std::vector<std::string> after(
            order.begin() + static_cast<std::ptrdiff_t>(at + 1),
            order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), at + 1 + size)));
        EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", order[at], size, 0)), before)
            << order[at];
        EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", order[at], size, 1)), after)
            << order[at];
      }
      // Scrolling back from the newest page, as the chat does, and forward
      // again from the oldest message: each message once, in order.
      auto back = ids(db->loadMoreConversationMessages("bob", "", size, 0));
      for (auto page = back; !page.empty();) {
        page = ids(db->loadMoreConversationMessages("bob", back.front(), size, 0));
        back.insert(back.begin(), page.begin(), page.end());
      }
      EXPECT_EQ(back, order);
      std::vector<std::string> forward = {order.front()};
      for (std::vector<std::string> page = {""}; !page.empty();) {
        page = ids(db->loadMoreConversationMessages("bob", forward.back(), size, 1));
        forward.insert(forward.end(), page.begin(), page.end());
      }
      EXPECT_EQ(forward, order);
    }
  }
  // A reference of another conversation stands at its own place among
  // this one's messages.
  config->byServerTime = false;
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", "other", 10, 0)),
            (std::vector<std::string>{"a", "j", "b", "c", "d", "e", "f", "g"}));
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", "other", 10, 1)),
            (std::vector<std::string>{"h", "i"}));
}

TEST_F(QueryDb, ServerTimeFlagSwitchesColumnAndReferenceTime) {
  config->byServerTime = true;
  // By server time m29 is the oldest and m0 the newest.
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", "", 3, 0)),
            (std::vector<std::string>{"m2", "m1", "m0"}));
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", "m5", 2, 0)),
            (std::vector<std::string>{"m7", "m6"}));
  EXPECT_EQ(db->latestMessage("bob")->msgId(), "m0");
  config->byServerTime = false;
  EXPECT_EQ(db->latestMessage("bob")->msgId(), "m29");
}

TEST_F(QueryDb, TimeRangeExcludesItsBoundsAndKeepsTheNewest) {
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", 1003, 1008, 100)), range(4, 8));
  EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", 1003, 1008, 2)), range(6, 8));
}

TEST_F(DatabaseFixture, TypeQueries) {
  auto img = std::make_shared<QXMessage>("i1");
  img->setConversationId("bob");
  img->setFrom("bob");
  img->addBody(std::make_shared<QXImageMessageBody>());
  img->setLocalTime(10);
  auto img2 = std::make_shared<QXMessage>("i2");
  img2->setConversationId("carl");
  img2->setFrom("carl");
  img2->addBody(std::make_shared<QXImageMessageBody>());
  img2->setLocalTime(11);
  ASSERT_TRUE(db->insertMessages({img, img2, textMessage("t1", "bob", "bob", "hi", 12),
                                  textMessage("t2", "bob", "alice", "yo", 13)}));
  using BT = QXMessageBody::BodyType;
  struct Case {
    std::string conv;
    int type;
    std::string sender;
    int direction;
    int64_t time;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"bob", BT::IMAGE, "", 0, 100, {"i1"}},
      {"", BT::IMAGE, "", 0, 100, {"i1", "i2"}},  // all conversations
      {"", BT::IMAGE, "carl", 0, 100, {"i2"}},
      {"bob", 9, "", 0, 100, {"t1", "t2"}},  // unknown type searches text
      {"bob", BT::TEXT, "alice", 0, 100, {"t2"}},
      {"bob", BT::TEXT, "", 1, 12, {"t2"}},
      {"bob", BT::VOICE, "", 0, 100, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(db->loadMoreConversationMessages(c.conv, c.time, static_cast<BT>(c.type), 10,
                                                   c.sender, c.direction)),
              c.expected)
        << c.conv << " " << c.type << " " << c.sender;
  }
}

TEST_F(DatabaseFixture, KeywordsAreMatchedLiterally) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"k1", "it's 100% done"}, {"k2", "100 percent"}, {"k3", "snake_case"}, {"k4", "snakeXcase"},
      {"k5", "back\\slash"},    {"k6", "say \"hi\""},  {"k7", "Mixed CASE"},
  };
  int64_t t = 1;
  for (const auto& [id, text] : texts) {
    ASSERT_TRUE(
        db->insertMessage(textMessage(id, "bob", id == "k7" ? "o'neil" : "bob", text, t++)));
  }
  struct Case {
    std::string keyword;
    std::string sender;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"'", "", {"k1"}},
      {"100%", "", {"k1"}},
      {"%", "", {"k1"}},
      {"e_c", "", {"k3"}},
      {"\\", "", {"k5"}},
      {"\"hi\"", "", {"k6"}},
      {"mixed case", "", {"k7"}},  // ASCII letters match in any case
      {"", "o'neil", {"k7"}},
      {"case", "o'neil", {"k7"}},
      {"case", "bob", {"k3", "k4"}},
      {"", "", {"k1", "k2", "k3", "k4", "k5", "k6", "k7"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(db->loadMoreConversationMessages("bob", 100, c.keyword, 10, c.sender, 0)),
              c.expected)
        << "keyword [" << c.keyword << "] sender [" << c.sender << "]";
  }
  // Every conversation when none is given; a newer-than search.
  ASSERT_TRUE(db->insertMessage(textMessage("x1", "zed", "zed", "100% other", 50)));
  EXPECT_EQ(ids(db->loadMoreConversationMessages("", 100, "100%", 10, "", 0)),
            (std::vector<std::string>{"k1", "x1"}));
  EXPECT_EQ(ids(db->loadMoreConversationMessages("", 2, "", 2, "", 1)),
            (std::vector<std::string>{"k3", "k4"}));
  EXPECT_TRUE(
      db->loadMoreConversationMessages("bob", 100, std::string(1100, 'a'), 10, "", 0).empty());
}

TEST_F(DatabaseFixture, LatestMessageFromOthersSkipsOwnMessages) {
  ASSERT_TRUE(db->insertMessages({textMessage("a", "bob", "bob", "x", 1),
                                  textMessage("b", "bob", kUser, "x", 2, -1, QXMessage::SEND),
                                  textMessage("c", "bob", kUser, "x", 3, -1, QXMessage::SEND)}));
  EXPECT_EQ(db->latestMessageFromOthers("bob")->msgId(), "a");
  EXPECT_EQ(db->latestMessage("bob")->msgId(), "c");
  EXPECT_EQ(db->latestMessage("nobody"), nullptr);
  EXPECT_EQ(db->latestMessage(""), nullptr);
}

}  // namespace
}  // namespace quillon
