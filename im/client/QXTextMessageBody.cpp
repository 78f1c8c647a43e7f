/*
 * Wraps a core text body and reads its text back from it. Both factories end in the constructor,
 * which hands the core body to the base; later calls reach it there through core and corePtr.
 */
#include "im/client/QXTextMessageBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"

QXTextMessageBody::QXTextMessageBody(std::shared_ptr<quillon::QXTextMessageBody> coreBody)
    : QXMessageBody(std::move(coreBody)) {}

std::shared_ptr<QXTextMessageBody> QXTextMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<quillon::QXTextMessageBody> coreBody) {
  return std::make_shared<QXTextMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXTextMessageBody> QXTextMessageBody::initWithText(const std::string& text) {
  return initWithCoreBodyPtr(std::make_shared<quillon::QXTextMessageBody>(text));
}

std::shared_ptr<quillon::QXTextMessageBody> QXTextMessageBody::coreBody() const {
  return corePtr<quillon::QXTextMessageBody>();
}

std::string QXTextMessageBody::text() const {
  // A missing core body and a text that is not valid UTF-8 both come out as "".
  auto* body = core<quillon::QXTextMessageBody>();
  return body ? QXStringUtil::stdToNSString(body->text()) : std::string();
}
