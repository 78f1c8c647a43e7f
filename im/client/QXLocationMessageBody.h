/*
 * Lets the app read and change a position kept in a core location body, reached through the shared
 * pointer given at construction.
 */
#pragma once
// A location body: latitude, longitude and an address.

#include <memory>
#include <string>

#include "im/client/QXMessageBody.h"

namespace quillon {
// Declared only, since pointers to it are all this header needs. It shares its name with the
// wrapper below, so the core class must be written with its namespace.
class QXLocationMessageBody;
}

class QXLocationMessageBody : public QXMessageBody {
 public:
  explicit QXLocationMessageBody(std::shared_ptr<quillon::QXLocationMessageBody> coreBody);
  static std::shared_ptr<QXLocationMessageBody> initWithCoreBodyPtr(
      std::shared_ptr<quillon::QXLocationMessageBody> coreBody);
  static std::shared_ptr<QXLocationMessageBody> initWithLatitude(double latitude,
                                                                 double longitude,
                                                                 const std::string& address);

  // A constant of the class, so it does not depend on a core body being present.
  int32_t type() const override { return QXMessageBodyTypeLocation; }
  std::shared_ptr<quillon::QXLocationMessageBody> coreBody() const;

  double latitude() const;
  void setLatitude(double latitude);
  double longitude() const;
  void setLongitude(double longitude);
  std::string address() const;
  void setAddress(const std::string& address);
};
