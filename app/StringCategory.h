#pragma once
// The app's own string additions: feed time stamps, the MD5 text of the
// request signature and the local path of a downloaded file.
//
// Names the kit's string additions also define are the kit's (brought in
// below). Note the MD5 texts differ: the kit's ov::str::MD5 answers nothing
// for "", this md5 hashes "" like any other text.

#include <optional>
#include <string>

#include "kit/Additions/StringAdditions.h"

namespace app::str {

using ov::str::isChinese;
using ov::str::isIncludeString;
using ov::str::isPureInt;
using ov::str::isValidateMobile;
using ov::str::qdSizeWithFont;
using ov::str::URLDecodedString;
using ov::str::URLEncodedString;
using ov::str::urltojsonstring;

// The text read as seconds since 1970 (a decimal number), formatted in
// "Asia/Shanghai" with the pattern, or "yyyy-MM-dd HH:mm" when none is given.
std::string formatTimeStame(const std::string& text,
                            const std::optional<std::string>& format = std::nullopt);

// MD5 of the UTF-8 bytes up to the first zero byte, 32 lower-case hex digits.
std::string md5(const std::string& text);

// Documents/<folder>/<md5 of the URL>, with ".mp3" when the folder is "audio".
// The folder is created (with parents); the file is neither made nor looked
// for. "" for an empty URL or folder, or when the folder cannot be created.
std::string getLocalMd5PathFromDocument(const std::string& url, const std::string& folder);

}  // namespace app::str
