#pragma once
// objc::Object: the root of the objects the class model describes (NSObject's
// place). Its class is found through isa(); classes declared with
// OBJC_CLASS (below; described in ClassBuilder.h) answer their own. Plain objc::Object instances
// are NSObject instances.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace objc {

class Class;

class Object : public ns::Object {
 public:
  // NSObject.
  static Class* objcClass();

  // The object's class (object_getClass).
  virtual Class* isa() const;
  std::string className() const override;
  // NSObject's hash: the address, unless a class hashes its contents.
  virtual uint64_t hash() const { return reinterpret_cast<uintptr_t>(this); }
};

// Arguments of a message, receiver and selector excluded.
using Args = std::span<const ns::Value>;
// A method implementation. The receiver of a class method is its class.
using Imp = std::function<ns::Value(Object& self, Args args)>;

// The "superclass" of a root class.
struct NoSuperclass {
  static Class* objcClass() { return nullptr; }
};

}  // namespace objc

// In the class body of a class without superclass (a root class besides NSObject).
#define OBJC_ROOT_CLASS(Name)             \
 public:                                  \
  using ObjcSuper = ::objc::NoSuperclass; \
  static ::objc::Class* objcClass();      \
  ::objc::Class* isa() const override {   \
    return objcClass();                   \
  }

// In the class body: names the superclass and answers the class. Leaves
// access public.
#define OBJC_CLASS(Name, Super)         \
 public:                                \
  using ObjcSuper = Super;              \
  static ::objc::Class* objcClass();    \
  ::objc::Class* isa() const override { \
    return objcClass();                 \
  }
