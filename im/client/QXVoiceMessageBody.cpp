/*
 * Builds voice bodies over a core voice body and passes the duration through to it. Data is first
 * written to a file, whose path then takes the same way as a local path.
 */
#include "im/client/QXVoiceMessageBody.h"

#include "im/storage/QXMessageBody.h"

using CoreVoice = quillon::QXVoiceMessageBody;

QXVoiceMessageBody::QXVoiceMessageBody(std::shared_ptr<CoreVoice> coreBody)
    : QXFileMessageBody(std::move(coreBody)) {}

std::shared_ptr<QXVoiceMessageBody> QXVoiceMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<CoreVoice> coreBody) {
  return std::make_shared<QXVoiceMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXVoiceMessageBody> QXVoiceMessageBody::initWithLocalPath(
    const std::string& localPath,
    const std::string& displayName) {
  // The core body has its path before it is wrapped, so the base finds it there at construction.
  // The 0 is the duration until setDuration gives another.
  auto body = initWithCoreBodyPtr(std::make_shared<CoreVoice>(localPath, 0));
  body->setDisplayName(displayName);
  return body;
}

std::shared_ptr<QXVoiceMessageBody> QXVoiceMessageBody::initWithData(
    const ns::Data& data,
    const std::string& displayName) {
  return initWithLocalPath(writeToChatBuffer(data, displayName), displayName);
}

std::shared_ptr<CoreVoice> QXVoiceMessageBody::coreBody() const {
  return corePtr<CoreVoice>();
}

int32_t QXVoiceMessageBody::duration() const {
  auto* body = core<CoreVoice>();
  // A missing core body reads as 0 seconds.
  return body ? body->duration() : 0;
}

void QXVoiceMessageBody::setDuration(int32_t seconds) {
  if (auto* body = core<CoreVoice>())
    body->setDuration(seconds);
}
