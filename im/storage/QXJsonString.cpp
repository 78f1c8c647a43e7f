/*
 * Defines the JSON text wrapper's virtual destructor out of line.
 */
#include "im/storage/QXJsonString.h"

namespace quillon {

QXJsonString::~QXJsonString() = default;

}  // namespace quillon
