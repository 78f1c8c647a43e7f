#pragma once

#include <string>

#include <rapidjson/document.h>

namespace sandbox {

class ImModel;
class ImSyncServer;

// Puts the stored messages of the IM demo document ("messages" of
// data/im.json) into the sync queues of their recipients: every member of a
// group but the sender, or the one user of a single chat. Files of image,
// voice, video and file bodies are made now and added to the model; their
// remote paths are `chatFilesUri` + "/" + uuid. "${web}" in extension texts
// becomes `webBase`. Returns the number of messages delivered.
int deliverImDemoMessages(const rapidjson::Value& im, ImModel& model, ImSyncServer& sync,
                          const std::string& appKey, const std::string& chatFilesUri,
                          const std::string& webBase);

}  // namespace sandbox
