/*
 * Matches level names and bits against one table, whose order also fixes the order of the words in
 * the message.
 */
#include "account/register/RegisterSchoolLevels.h"

namespace ov::regsteps {

namespace {
struct Level {
  int32_t bit;
  const char* name;
  const char* word;
};
constexpr Level kLevels[] = {
    {1, "PRIMARY_SCHOOL", "小学"},
    {2, "JUNIOR_SCHOOL", "初中"},
    {4, "SENIOR_SCHOOL", "高中"},
};
}  // namespace

bool levelSupported(const std::optional<std::string>& ktwelve, int32_t levels) {
  if (!ktwelve)
    return false;
  // With levels 5, "JUNIOR_SCHOOL" fails because 5 & 2 is 0, while "SENIOR_SCHOOL" passes.
  for (const auto& l : kLevels)
    if ((levels & l.bit) && *ktwelve == l.name)
      return true;
  return false;
}

std::string supportedLevelsMessage(int32_t levels) {
  std::string message = "仅支持";
  // Bits outside the table are ignored; with none set, the prefix stands alone.
  for (const auto& l : kLevels)
    if (levels & l.bit)
      message += std::string(" ") + l.word;
  return message;
}

std::string levelWord(const std::optional<std::string>& ktwelve) {
  if (ktwelve)
    for (const auto& l : kLevels)
      if (*ktwelve == l.name)
        return l.word;
  return "";
}

}  // namespace ov::regsteps
