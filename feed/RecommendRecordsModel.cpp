/*
 * Registers the record's properties and gives its voices to the player as one shared list.
 */
#include "feed/RecommendRecordsModel.h"

#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(RecommendRecordsModel) {
  OBJC_PROPERTY(studentId, "N");
  OBJC_PROPERTY(studentName, "C,N");
  OBJC_PROPERTY(imgUrl, "C,N");
  OBJC_OBJECT_PROPERTY(voices, NSArray, "&,N");
}

std::shared_ptr<const ns::Value> RecommendRecordsModel::voiceQueue() const {
  // Built on the first call; a later change to voices does not reach the list.
  if (!queue_) queue_ = std::make_shared<const ns::Value>(voices);
  return queue_;
}
