#pragma once
// One recommended pupil record of a recommendation item, mapped like the feed
// item model from an element of info "recommendRecords".

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"

class RecommendRecordsModel : public objc::Object {
  OBJC_CLASS(RecommendRecordsModel, objc::Object)
  int64_t studentId = 0;
  std::string studentName;
  std::string imgUrl;
  ns::Value voices;  // audio URL texts, played in order

  // The voices as one shared list, the same object on every call (the queue
  // player tells a new queue from the current one by identity).
  std::shared_ptr<const ns::Value> voiceQueue() const;

 private:
  mutable std::shared_ptr<const ns::Value> queue_;
};
