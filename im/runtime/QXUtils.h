#pragma once
// Small stateless helpers shared by the IM core: numbers, texts, dates,
// paths and files.

#include <cstdint>
#include <string>
#include <vector>

namespace quillon {

// A non-negative random value; n == 0: the value itself, otherwise value % n
// (0 for n == -1).
int randomInt(int n);

int64_t currentTimeMillis();
std::string currentTimeMillisString();
// Local time as "Y/M/D h:m:s" without leading zeros.
std::string currentDateTimeString();

// Leading base-10 signed number of the text; 0 when there is none.
int64_t stringToInt64(const std::string& text);
std::string int64ToString(int64_t value);
std::string intToString(int value);

std::string toLowerString(const std::string& text);
// Splits at every byte that is one of `delimiters`; empty pieces are kept.
// An empty text leaves `out` untouched.
void splitString(const std::string& text, const std::string& delimiters,
                 std::vector<std::string>& out);
// Strips leading and trailing space, \t, \n, \v and \r (not \f).
std::string trimString(const std::string& text);
// Non-empty and made only of ASCII letters, digits, '.', '_' and '-'.
bool isValidUsername(const std::string& text);
// An app key "<organisation>#<application>": a '#' after the first character.
bool isValidAppKey(const std::string& appKey);
// Percent-encodes every byte except ASCII letters, digits and "-._~" (as
// %XX, upper-case): the one encoder for texts put into REST paths and queries.
std::string urlEncode(const std::string& text);

std::string fileNameOfPath(const std::string& path);
std::string directoryOfPath(const std::string& path);
// The user name inside an identity text "<prefix>_<name>@domain/resource".
std::string userNameFromJid(const std::string& text, const std::string& prefix);

bool fileExists(const std::string& path);
bool isDirectory(const std::string& path);
uint64_t fileSize(const std::string& path);
// Creates one directory level (mode 0700) when the path does not exist.
bool makeDirectory(const std::string& path);
// Creates the directory and its missing parents (each mode 0700); true when
// the path is a directory afterwards.
bool makeDirectories(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
// Deletes a file, or a directory with everything below it (symbolic links
// are removed, never followed).
bool removePath(const std::string& path);

}  // namespace quillon
