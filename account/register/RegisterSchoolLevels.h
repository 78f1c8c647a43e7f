#pragma once
// School levels of the registration module: the handle's bit set (1 primary,
// 2 junior, 4 senior school) against a class's "ktwelve" name.

#include <cstdint>
#include <optional>
#include <string>

namespace ov::regsteps {

// Whether `ktwelve` names a level whose bit is set in `levels`.
bool levelSupported(const std::optional<std::string>& ktwelve, int32_t levels);
// "仅支持" followed by " 小学", " 初中", " 高中" for each bit set, in that order.
std::string supportedLevelsMessage(int32_t levels);
// "小学", "初中", "高中" for the three level names; "" for anything else.
std::string levelWord(const std::optional<std::string>& ktwelve);

}  // namespace ov::regsteps
