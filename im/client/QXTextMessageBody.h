/*
 * Gives the client a message body over a core text body, started from a ready core body or from a
 * plain text, with the text read from the core at each call.
 */
#pragma once
// A text body.

#include <memory>
#include <string>

#include "im/client/QXMessageBody.h"

namespace quillon {
class QXTextMessageBody;
}

class QXTextMessageBody : public QXMessageBody {
 public:
  explicit QXTextMessageBody(std::shared_ptr<quillon::QXTextMessageBody> coreBody);
  static std::shared_ptr<QXTextMessageBody> initWithCoreBodyPtr(
      std::shared_ptr<quillon::QXTextMessageBody> coreBody);
  static std::shared_ptr<QXTextMessageBody> initWithText(const std::string& text);

  int32_t type() const override { return QXMessageBodyTypeText; }
  std::shared_ptr<quillon::QXTextMessageBody> coreBody() const;

  std::string text() const;
};
