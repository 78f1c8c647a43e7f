#pragma once
// Bodies from the message dictionaries of the previous storage format. Every
// value is read null-safely (a missing key or a null reads as "", 0 or no
// dictionary); download statuses are taken over as stored.

#include <memory>

#include "platform/foundation/Value.h"

class QXMessageBody;
class QXImageMessageBody;
class QXVideoMessageBody;
class QXVoiceMessageBody;

class QXMessageUtil {
 public:
  // The body that "messageBodyType" (1 text ... 7 command) names; none for
  // nil, an empty dictionary or any other type.
  static std::shared_ptr<QXMessageBody> bodyWithDictionary(const ns::Value& dictionary);

  // None for an empty dictionary.
  static std::shared_ptr<QXImageMessageBody> _createImageBody(const ns::Value& dictionary);
  static std::shared_ptr<QXVideoMessageBody> _createVideoBody(const ns::Value& dictionary);
  static std::shared_ptr<QXVoiceMessageBody> _createVoiceBody(const ns::Value& dictionary);
};
