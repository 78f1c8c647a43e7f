#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <rapidjson/document.h>

namespace sandbox {

class ImModel;
class ImSyncServer;

// Which recipients get a demo message, and what became of each delivery.
struct DemoDeliveryHooks {
  // Whether `user` is still to get the message `key` (null: every recipient is).
  std::function<bool(const std::string& key, const std::string& user)> wanted;
  // Told of each delivery: the message's key, its recipient and the queue key
  // the sync server gave it.
  std::function<void(const std::string& key, const std::string& user, uint64_t queueKey)> delivered;
};

// A demo message's lasting name: a hash of its entry as written in the demo
// document, the same in every run while the entry stays unchanged.
std::string demoMessageKey(const rapidjson::Value& message);

// Puts the stored messages of the IM demo document ("messages" of
// data/im.json) into the sync queues of their recipients: every member of a
// group but the sender, or the one user of a single chat. Files of image,
// voice, video and file bodies are made now and added to the model; their
// remote paths are `chatFilesUri` + "/" + uuid. "${web}" in extension texts
// becomes `webBase`. `hooks` leave out recipients who got a message before;
// with hooks, each file's uuid and share secret come from the message's key,
// the same in every run, and the files of messages every recipient got
// before are added too, so that what a client kept from an earlier run of a
// server on the same ports is found again.
// Returns the number of messages delivered (to anyone).
int deliverImDemoMessages(const rapidjson::Value& im, ImModel& model, ImSyncServer& sync,
                          const std::string& appKey, const std::string& chatFilesUri,
                          const std::string& webBase, const DemoDeliveryHooks& hooks = {});

}  // namespace sandbox
