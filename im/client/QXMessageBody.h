#pragma once
// The base of the message bodies the app sees. A body is a thin wrapper
// over its core body: it holds one shared reference to it and reads and
// writes through it, so it keeps no second copy of a value (only the cached
// local paths of attachment bodies and an image's compression ratio are its
// own). A body may be read on one thread while another writes it (a screen
// builds a row while the chat manager prepares the body for sending, or the
// core moves a download status): the core's file bodies guard their fields,
// and the attachment wrappers their cached paths.

#include <cstdint>
#include <memory>

#include "im/client/QXEnumerations.h"

namespace quillon {
class QXMessageBody;
}

class QXMessageBody {
 public:
  virtual ~QXMessageBody();
  QXMessageBody(const QXMessageBody&) = delete;
  QXMessageBody& operator=(const QXMessageBody&) = delete;

  // A `QXMessageBodyType`; each kind answers its own, the base its field,
  // which no initialiser sets (0).
  virtual int32_t type() const { return type_; }
  // The core body; none for a wrapper made without one.
  std::shared_ptr<quillon::QXMessageBody> getCoreBody() const { return coreBody_; }

  // The core body wrapped in the class of its kind; none for none.
  static std::shared_ptr<QXMessageBody> bodyWithCoreBody(
      const std::shared_ptr<quillon::QXMessageBody>& coreBody);
  // The body type of a core kind, and back (the kind is the type - 1).
  static int32_t typeForCoreKind(int32_t coreKind) { return coreKind + 1; }
  static int32_t coreKindForType(int32_t type) { return type - 1; }

 protected:
  explicit QXMessageBody(std::shared_ptr<quillon::QXMessageBody> coreBody)
      : coreBody_(std::move(coreBody)) {}
  // The core body as the kind the wrapper was made over; null without one.
  template <class Core>
  Core* core() const {
    return static_cast<Core*>(coreBody_.get());
  }
  template <class Core>
  std::shared_ptr<Core> corePtr() const {
    return std::static_pointer_cast<Core>(coreBody_);
  }

 private:
  std::shared_ptr<quillon::QXMessageBody> coreBody_;
  int32_t type_ = 0;
};
