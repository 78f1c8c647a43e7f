#pragma once
// Class-wide look values (the appearance proxy of a view class). A class is
// declared once with its superclass and a function that sets its defaults;
// that function runs on the first use of the class's values and again after
// reset(). Values are kept per class and property, each with the call that
// sets it on an instance. Reading a value answers the class's own, else the
// nearest superclass's. A view asks for them once it is built (a table
// cell when it joins its table) and receives them through its own setters,
// the superclasses' values first and each class's in the order its values
// were first set, so a value that another setter reads (the margins that
// the bubble margin's setter picks from) is in place before that setter
// runs. A property set on a class and on a superclass is applied once,
// with the class's value, at the superclass's place.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ui {

class View;

class AppearanceStore {
 public:
  using Applier = std::function<void(View&, const std::any&)>;

  // Declares `cls` (again: nothing changes). `initialize` sets the class's
  // defaults through set(); it runs lazily, after the superclass's.
  static void declareClass(const std::string& cls,
                           const std::string& superclass,
                           std::function<void()> initialize = {});
  static bool isDeclared(const std::string& cls);

  // Records the value of `property` for `cls`; `apply` sets it on an instance.
  static void set(const std::string& cls,
                  const std::string& property,
                  std::any value,
                  Applier apply);
  // The same with a typed setter of the view class V.
  template <class V, class T, class S>
  static void setProperty(const std::string& cls,
                          const std::string& property,
                          T value,
                          void (V::*setter)(S)) {
    set(cls, property, std::any(std::move(value)), [setter](View& view, const std::any& a) {
      if (auto* v = dynamic_cast<V*>(&view))
        (v->*setter)(std::any_cast<const T&>(a));
    });
  }

  // The value in force for `cls`: its own, else the nearest superclass's.
  static std::optional<std::any> value(const std::string& cls, const std::string& property);
  template <class T>
  static std::optional<T> get(const std::string& cls, const std::string& property) {
    auto v = value(cls, property);
    if (!v)
      return std::nullopt;
    if (const T* t = std::any_cast<T>(&*v))
      return *t;
    return std::nullopt;
  }

  // Sets the values in force for `cls` on `view` (order: see above). The
  // setters run outside the store's lock, so they may read the store.
  static void apply(const std::string& cls, View& view);
  // The property names `apply` would set, in its order.
  static std::vector<std::string> appliedProperties(const std::string& cls);

  // Changes whenever a value is set or the store is reset, so readers may
  // keep what they read until it moves.
  static uint64_t generation();

  // Drops every value; declared classes keep their declarations and set
  // their defaults again on their next use.
  static void reset();
};

}  // namespace ui
