#pragma once
// The "homework_ids" record: ids of the homework the parent sent a flower
// for, as texts, in sending order, each once, never trimmed. Written by the
// feed's cards and by the class group chat.

#include <string>

namespace feed {

inline constexpr const char* kHomeworkIdsKey = "homework_ids";

// Appends `homeworkId` unless the record holds it (a missing record counts as empty).
void saveHomeworkId(const std::string& homeworkId);

}  // namespace feed
