/*
 * Reads the stored list, compares ids as whole texts and writes the full list back; an id already
 * there returns before the write.
 */
#include "feed/HomeworkIds.h"

#include "app/GlobalUtils.h"
#include "platform/foundation/Value.h"

namespace feed {

void saveHomeworkId(const std::string& homeworkId) {
  ns::Value ids = GlobalUtils::getNSMutableArryFromKey(kHomeworkIdsKey);
  if (!ids.isArray()) ids = ns::Value::array();
  for (const ns::Value& id : ids.items())
    if (id.isString() && id.string() == homeworkId) return;
  ids.push(homeworkId);
  GlobalUtils::saveNSMutableArryWithKey(ids, kHomeworkIdsKey);
}

}  // namespace feed
