/*
 * Chooses the app-side wrapper for a core body. The body's type selects a pair of wrapper and core
 * class, and a checked cast confirms that the object belongs to that core class before the
 * wrapper's factory runs. A null body, a type without a case or an object of another class gives
 * null, which QXMessage then holds as having no body.
 */
#include "im/client/QXMessageBody.h"

#include "im/client/QXCmdMessageBody.h"
#include "im/client/QXFileMessageBody.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "im/storage/QXMessageBody.h"

QXMessageBody::~QXMessageBody() = default;

namespace {

// The wrapper of a core body of class `Core`; none when the object is not
// one (a kind whose object is of another class is never cast wrongly).
template <class Wrapper, class Core>
std::shared_ptr<QXMessageBody> wrap(const std::shared_ptr<quillon::QXMessageBody>& coreBody) {
  // The cast shares ownership with `coreBody` and copies nothing, so the wrapper is given the very
  // object the message holds.
  auto typed = std::dynamic_pointer_cast<Core>(coreBody);
  return typed ? Wrapper::initWithCoreBodyPtr(std::move(typed)) : nullptr;
}

}  // namespace

std::shared_ptr<QXMessageBody> QXMessageBody::bodyWithCoreBody(
    const std::shared_ptr<quillon::QXMessageBody>& coreBody) {
  if (!coreBody)
    return nullptr;
  using Core = quillon::QXMessageBody;
  // A new kind needs a case here with its matching pair of classes; until then its bodies end at
  // the null below.
  switch (coreBody->type()) {
    case Core::TEXT:
      return wrap<QXTextMessageBody, quillon::QXTextMessageBody>(coreBody);
    case Core::IMAGE:
      return wrap<QXImageMessageBody, quillon::QXImageMessageBody>(coreBody);
    case Core::VIDEO:
      return wrap<QXVideoMessageBody, quillon::QXVideoMessageBody>(coreBody);
    case Core::LOCATION:
      return wrap<QXLocationMessageBody, quillon::QXLocationMessageBody>(coreBody);
    case Core::VOICE:
      return wrap<QXVoiceMessageBody, quillon::QXVoiceMessageBody>(coreBody);
    case Core::FILE:
      return wrap<QXFileMessageBody, quillon::QXFileMessageBody>(coreBody);
    case Core::COMMAND:
      return wrap<QXCmdMessageBody, quillon::QXCmdMessageBody>(coreBody);
  }
  return nullptr;
}
