#pragma once
// The store of the page benchmarks: one group conversation of text messages
// at rising times, a seventh of them sent by the user, the rest received and
// read; the rows written through the bare insert in one transaction (the
// store's indexes already in place), then the file opened through the
// database, ordered by server time as the app orders it, with the core and
// interface conversations over it. Built in a memory folder.

#include <malloc.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareMessageInsert.h"
#include "im/client/QXConversation.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/storage/QXConfigManagerInterface.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXConversationManager.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessagePrivate.h"

namespace bench {

struct ConversationPageStore {
  static constexpr const char* kConversationId = "class0";

  struct ServerTimeOrder : quillon::QXConfigManagerInterface {
    bool sortMessageByServerTime() const override { return true; }
  };

  // `messages` messages, `spacingMs` apart.
  ConversationPageStore(int messages, int64_t spacingMs)
      : dir(makeMemoryTempDir()), paths(std::make_shared<quillon::QXPathUtil>(dir)) {
    db = std::make_shared<quillon::QXDatabase>(paths);
    db->setConfigManager(std::make_shared<ServerTimeOrder>());
    db->open("bench");
    db->insertConversations({std::make_shared<quillon::QXConversation>(kConversationId, 1, "")});
    db->close();
    std::vector<std::shared_ptr<quillon::QXMessage>> list;
    std::vector<std::string> json;
    for (int i = 0; i < messages; ++i) {
      auto m = std::make_shared<quillon::QXMessage>("m" + std::to_string(i),
                                                    quillon::QXMessage::GROUPCHAT);
      const bool sent = i % 7 == 0;
      m->setConversationId(kConversationId);
      m->setFrom(sent ? "bench" : "teacher" + std::to_string(i % 5));
      m->setTo(kConversationId);
      m->addBody(std::make_shared<quillon::QXTextMessageBody>("hello number " + std::to_string(i)));
      m->setLocalTime(1700000000000 + i * spacingMs);
      m->setTimestamp(1700000000000 + i * spacingMs);
      m->setMsgDirection(sent ? quillon::QXMessage::SEND : quillon::QXMessage::RECEIVE);
      m->setStatus(quillon::QXMessage::SUCCESS);
      m->setIsRead(true);
      json.push_back(quillon::QXMessagePrivate::bodiesToJson(*m, true));
      list.push_back(std::move(m));
    }
    sqlite3* raw = nullptr;
    sqlite3_open(paths->databaseFile("bench").c_str(), &raw);
    bareInsertMessages(raw, list, json);
    sqlite3_close(raw);
    list.clear();
    db->open("bench");
    manager = std::make_unique<quillon::QXConversationManager>(nullptr, db);
    core = manager->conversationWithType(kConversationId, 1, true, false);
    conversation = QXConversation::initWithCoreConversation(core);
    malloc_trim(0);
  }
  ~ConversationPageStore() {
    conversation.reset();
    core.reset();
    manager.reset();
    db.reset();
    quillon::removePath(dir);
  }
  ConversationPageStore(const ConversationPageStore&) = delete;
  ConversationPageStore& operator=(const ConversationPageStore&) = delete;

  std::string dir;
  std::shared_ptr<quillon::QXPathUtil> paths;
  std::shared_ptr<quillon::QXDatabase> db;
  std::unique_ptr<quillon::QXConversationManager> manager;
  std::shared_ptr<quillon::QXConversation> core;
  std::shared_ptr<QXConversation> conversation;
};

}  // namespace bench
