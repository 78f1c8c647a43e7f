/*
 * Converts core errors to client errors, so that a zero-code record reads as success.
 */
#include "im/client/QXError.h"

#include "im/runtime/QXError.h"

std::optional<QXError> QXError::errorWithCoreError(const quillon::QXError* error) {
  if (!error || error->code == quillon::QXError::QX_NO_ERROR)
    return std::nullopt;
  return QXError(error->code, error->description);
}
