#pragma once
// Errors of the audio stand-ins, in the platform's status-code domain.

#include <cstdint>
#include <string>

#include "platform/foundation/Error.h"

namespace av {

inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
// Data that does not decode (or a file that is not of the expected kind).
inline constexpr int64_t kAudioFileInvalidFileError = 1685348671;  // 'dta?'
// A file that cannot be created or written.
inline constexpr int64_t kAudioFileUnspecifiedError = 2003334207;  // 'wht?'
// The microphone is refused.
inline constexpr int64_t kAudioFilePermissionsError = 1886547263;  // 'prm?'

inline ns::Error audioError(int64_t code, const std::string& description) {
  return ns::Error::withDescription(kOSStatusErrorDomain, code, description);
}

}  // namespace av
