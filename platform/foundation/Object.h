#pragma once
// Root of every reference-type object the platform hands around (NSObject's
// place). ns::Value holds objects through this base, so higher layers (the
// class model, cookies, models) can put their objects into values, archives
// and notifications without the foundation layer knowing them.

#include <cstdio>
#include <string>

namespace ns {

class Object {
 public:
  virtual ~Object() = default;

  // The name of the object's class as the class registry knows it.
  virtual std::string className() const = 0;

  // "%@" text. Default "<ClassName: 0x...>".
  virtual std::string description() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
    return "<" + className() + buf;
  }

  // Identity unless a class compares its contents.
  virtual bool isEqual(const Object& other) const { return this == &other; }
};

}  // namespace ns
