#pragma once
// Common base of the core objects handed to the client interface.

namespace quillon {

class QXBaseObject {
 public:
  QXBaseObject() = default;
  virtual ~QXBaseObject() = default;
  QXBaseObject(const QXBaseObject&) = default;
  QXBaseObject& operator=(const QXBaseObject&) = default;
};

}  // namespace quillon
