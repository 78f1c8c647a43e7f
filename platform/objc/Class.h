#pragma once
// The run-time description of a class: name, superclass, metaclass, and its
// own instance variables, methods and declared properties in declaration
// order. Class methods are the methods of the metaclass. Classes live for the
// process; Class* is the class handle, nullptr is Nil.
//
// A class's metaclass is its isa(); a metaclass's superclass is the
// superclass's metaclass (the root metaclass's is the root class) and every
// metaclass's isa() is the root metaclass, as in the runtime it stands in for.
//
// Members may be added after registration (addMethod, addProperty); lists are
// guarded, and handed-out members stay valid for the process.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/objc/Object.h"
#include "platform/objc/Selector.h"

namespace objc {

struct Ivar {
  std::string name;
  std::ptrdiff_t offset = 0;
  std::string typeEncoding;
  // Typed access for key-value coding; empty when the ivar has none.
  std::function<ns::Value(const Object&)> get;
  std::function<void(Object&, const ns::Value&)> set;
};

struct Method {
  SEL sel = nullptr;
  std::string typeEncoding;
  Imp imp;
  const std::string& name() const { return sel_getName(sel); }
};

struct PropertyAttribute {
  std::string name;  // one character: T V G S R C & N W D
  std::string value;
};

// Splits "T@\"NSString\",C,N,V_name" into its attributes, in order.
std::vector<PropertyAttribute> parsePropertyAttributes(std::string_view attributes);

struct Property {
  std::string name;
  std::string attributes;
  std::vector<PropertyAttribute> attributeList;
};

class Class final : public Object {
 public:
  using Factory = std::function<std::shared_ptr<Object>()>;

  const std::string& name() const { return name_; }
  Class* superclass() const { return super_; }
  bool isMeta() const { return isMeta_; }
  // The metaclass of a class; the root metaclass for a metaclass.
  Class* isa() const override { return isa_; }
  std::string className() const override { return name_; }
  std::string description() const override { return name_; }

  // Equal to `other` or below it.
  bool isSubclassOf(const Class* other) const;

  // The class's own members (class_copy...List); inherited ones are not listed.
  std::vector<const Ivar*> copyIvarList() const;
  std::vector<const Method*> copyMethodList() const;
  std::vector<const Property*> copyPropertyList() const;

  // Lookups that climb to the superclasses.
  const Method* getInstanceMethod(SEL sel) const;
  const Method* getClassMethod(SEL sel) const { return isa_->getInstanceMethod(sel); }
  const Property* getProperty(std::string_view name) const;
  const Ivar* getInstanceVariable(std::string_view name) const;
  bool instancesRespondToSelector(SEL sel) const { return getInstanceMethod(sel) != nullptr; }
  // Class methods.
  bool respondsToSelector(SEL sel) const { return getClassMethod(sel) != nullptr; }

  // A new instance (`new`); nullptr for classes that cannot make instances.
  std::shared_ptr<Object> createInstance() const { return factory_ ? factory_() : nullptr; }
  bool canCreateInstances() const { return static_cast<bool>(factory_); }

  // Each answers false when the class already has a member of that name.
  bool addMethod(SEL sel, std::string typeEncoding, Imp imp);
  bool addIvar(Ivar ivar);
  bool addProperty(std::string name, std::string attributes);

  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

 private:
  friend Class* defineClass(std::string_view, Class*, Class::Factory);
  Class(std::string name, Class* superclass, bool isMeta, Factory factory);

  std::string name_;
  Class* super_ = nullptr;
  Class* isa_ = nullptr;
  bool isMeta_ = false;
  Factory factory_;

  mutable std::shared_mutex mutex_;
  std::deque<Ivar> ivars_;
  std::deque<Method> methods_;
  std::deque<Property> properties_;
  std::unordered_map<SEL, const Method*> methodIndex_;
};

// Makes a class and its metaclass below `superclass` (nullptr: a root class)
// and registers it by name. When the name is taken, the new class works but
// is not found by name.
Class* defineClass(std::string_view name, Class* superclass, Class::Factory factory);
// objc_getClass / objc_getMetaClass; nullptr when no class has that name.
Class* getClass(std::string_view name);
Class* getMetaClass(std::string_view name);

}  // namespace objc
