/*
 * Gives the client a message body over a core voice body, started from a ready core body, a local
 * path or raw data. The duration is kept in the core body, not here.
 */
#pragma once
// A voice body: the file fields and a duration in seconds.

#include <cstdint>
#include <memory>
#include <string>

#include "im/client/QXFileMessageBody.h"

namespace quillon {
class QXVoiceMessageBody;
}

class QXVoiceMessageBody : public QXFileMessageBody {
 public:
  explicit QXVoiceMessageBody(std::shared_ptr<quillon::QXVoiceMessageBody> coreBody);
  static std::shared_ptr<QXVoiceMessageBody> initWithCoreBodyPtr(
      std::shared_ptr<quillon::QXVoiceMessageBody> coreBody);
  // As for a file body, duration 0.
  static std::shared_ptr<QXVoiceMessageBody> initWithLocalPath(const std::string& localPath,
                                                               const std::string& displayName);
  // Writes the data to a file first; the body then refers to that file. The duration has to be set
  // afterwards, as it is not read from the data.
  static std::shared_ptr<QXVoiceMessageBody> initWithData(const ns::Data& data,
                                                          const std::string& displayName);

  int32_t type() const override { return QXMessageBodyTypeVoice; }
  std::shared_ptr<quillon::QXVoiceMessageBody> coreBody() const;

  int32_t duration() const;
  void setDuration(int32_t seconds);
};
