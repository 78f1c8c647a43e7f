/*
 * Presents a core location body to the app; the coordinates and the address live in the core
 * object, not in the wrapper. A new location is first built as a core object and then wrapped by
 * the same factory that wraps an existing one. Getters and setters fetch the core body on each
 * call, and setters do nothing without one.
 */
#include "im/client/QXLocationMessageBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"

using CoreLocation = quillon::QXLocationMessageBody;

QXLocationMessageBody::QXLocationMessageBody(std::shared_ptr<CoreLocation> coreBody)
    : QXMessageBody(std::move(coreBody)) {}

std::shared_ptr<QXLocationMessageBody> QXLocationMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<CoreLocation> coreBody) {
  return std::make_shared<QXLocationMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXLocationMessageBody> QXLocationMessageBody::initWithLatitude(
    double latitude,
    double longitude,
    const std::string& address) {
  return initWithCoreBodyPtr(std::make_shared<CoreLocation>(latitude, longitude, address));
}

std::shared_ptr<CoreLocation> QXLocationMessageBody::coreBody() const {
  return corePtr<CoreLocation>();
}

double QXLocationMessageBody::latitude() const {
  auto* body = core<CoreLocation>();
  // The 0 given without a core body is also a valid latitude, so it cannot tell a caller that the
  // body is missing.
  return body ? body->latitude() : 0;
}

void QXLocationMessageBody::setLatitude(double latitude) {
  if (auto* body = core<CoreLocation>())
    body->setLatitude(latitude);
}

double QXLocationMessageBody::longitude() const {
  auto* body = core<CoreLocation>();
  return body ? body->longitude() : 0;
}

void QXLocationMessageBody::setLongitude(double longitude) {
  if (auto* body = core<CoreLocation>())
    body->setLongitude(longitude);
}

std::string QXLocationMessageBody::address() const {
  auto* body = core<CoreLocation>();
  // The address passes through the string conversion on reading only; setAddress hands the text to
  // the core unchanged.
  return body ? QXStringUtil::stdToNSString(body->address()) : std::string();
}

void QXLocationMessageBody::setAddress(const std::string& address) {
  if (auto* body = core<CoreLocation>())
    body->setAddress(address);
}
