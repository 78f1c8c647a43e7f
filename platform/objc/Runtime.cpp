/*
 * Connects values and objects to the class model: finds the class of a value, sends messages by
 * selector, reads and writes properties by key, and hashes values. Work on an object starts from
 * its isa(), whose methods and instance variables are then searched. Absence is not an error here:
 * an unknown selector or key reads as nil, and writing an unknown key does nothing.
 */
#include "platform/objc/Runtime.h"

#include <cmath>
#include <functional>
#include <string>

#include "platform/objc/Class.h"
#include "platform/objc/Foundation.h"

namespace objc {

namespace {

// Changes only an ASCII lower-case first letter, independent of the locale: "title" becomes
// "Title", while "URL" and "_x" stay as they are.
std::string capitalized(std::string_view key) {
  std::string s(key);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// For "name" the order is _name, _isName, name, isName. A variable lacking the accessor needed for
// this direction is passed over and the search goes on, so reading and writing one key may settle
// on different variables.
const Ivar* kvcIvar(const Class* cls, std::string_view key, bool forWrite) {
  const std::string cap = capitalized(key);
  for (const std::string& name :
       {"_" + std::string(key), "_is" + cap, std::string(key), "is" + cap}) {
    const Ivar* ivar = cls->getInstanceVariable(name);
    if (ivar && (forWrite ? static_cast<bool>(ivar->set) : static_cast<bool>(ivar->get)))
      return ivar;
  }
  return nullptr;
}

}  // namespace

Class* classOf(const ns::Value& v) {
  const auto& f = foundation();
  switch (v.kind()) {
    case ns::ValueKind::Nil:
      return nullptr;
    case ns::ValueKind::Null:
      return f.NSNull;
    case ns::ValueKind::Number:
      return f.NSNumber;
    case ns::ValueKind::String:
      return f.NSString;
    case ns::ValueKind::Data:
      return f.NSData;
    case ns::ValueKind::Date:
      return f.NSDate;
    case ns::ValueKind::Array:
      return f.NSArray;
    case ns::ValueKind::Dictionary:
      return f.NSDictionary;
    // Objects of the class model answer for themselves. Others are looked up by class name and
    // count as NSObject when no class has that name.
    case ns::ValueKind::Object: {
      auto obj = v.objectValue();
      if (auto* o = dynamic_cast<const Object*>(obj.get()))
        return o->isa();
      Class* c = getClass(obj->className());
      return c ? c : f.NSObject;
    }
  }
  return nullptr;
}

bool isKindOf(const ns::Value& value, const Class* cls) {
  Class* c = classOf(value);
  return c && c->isSubclassOf(cls);
}

// The test of cls is needed because classOf(nil) is nullptr, which would otherwise match a null
// class.
bool isMemberOf(const ns::Value& value, const Class* cls) {
  return cls && classOf(value) == cls;
}

// The empty owner leaves the handle without a control block, so dropping the last copy deletes
// nothing. A null class, such as the superclass of a root, becomes nil.
ns::Value classValue(Class* cls) {
  if (!cls)
    return ns::Value();
  // Classes live for the process: a non-owning handle.
  return ns::Value(std::shared_ptr<Class>(std::shared_ptr<void>(), cls));
}

Class* classFromValue(const ns::Value& value) {
  if (!value.isObject())
    return nullptr;
  return dynamic_cast<Class*>(value.objectValue().get());
}

ns::Value msgSend(Object& receiver, SEL sel, Args args) {
  const Method* m = receiver.isa()->getInstanceMethod(sel);
  return m ? m->imp(receiver, args) : ns::Value();
}

// The span refers to the caller's value and is valid only during the call; an implementation that
// keeps the argument has to copy it.
ns::Value msgSend(Object& receiver, SEL sel, const ns::Value& arg) {
  return msgSend(receiver, sel, Args(&arg, 1));
}

bool respondsToSelector(const Object& receiver, SEL sel) {
  return receiver.isa()->instancesRespondToSelector(sel);
}

void setValueForKey(Object& object, std::string_view key, const ns::Value& value) {
  if (key.empty())
    return;
  Class* cls = object.isa();
  // A setter wins over direct access to the variable. The key "title" looks for "setTitle:", where
  // the colon stands for the one argument.
  if (const Method* m = cls->getInstanceMethod(sel_registerName("set" + capitalized(key) + ":"))) {
    m->imp(object, Args(&value, 1));
    return;
  }
  if (const Ivar* ivar = kvcIvar(cls, key, true))
    ivar->set(object, value);
}

ns::Value valueForKey(const Object& object, std::string_view key) {
  if (key.empty())
    return ns::Value();
  Class* cls = object.isa();
  const std::string cap = capitalized(key);
  // For "title" this tries getTitle, title, isTitle. The first method found decides, even if it
  // returns nil; variables are read only when there is none. The const_cast is needed because an
  // Imp takes a mutable receiver, so a getter may change the object.
  for (const std::string& name : {"get" + cap, std::string(key), "is" + cap}) {
    if (const Method* m = cls->getInstanceMethod(sel_registerName(name)))
      return m->imp(const_cast<Object&>(object), {});
  }
  if (const Ivar* ivar = kvcIvar(cls, key, false))
    return ivar->get(object);
  return ns::Value();
}

uint64_t hashOf(const ns::Value& v) {
  switch (v.kind()) {
    case ns::ValueKind::Nil:
      return 0;
    case ns::ValueKind::Null:
      return 0x9e3779b97f4a7c15ULL;
    case ns::ValueKind::Number: {
      if (v.isFloating()) {
        double d = v.doubleValue();
        // Whole doubles hash as integers, so 3.0 and 3 agree. The limit lies just below 2^63,
        // about 9.22e18, which keeps the cast defined; NaN and infinities have already failed
        // isfinite.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18)
          return std::hash<int64_t>()(static_cast<int64_t>(d));
        return std::hash<double>()(d);
      }
      // Only values too large for int64_t hash as unsigned; smaller ones fall through, so an
      // unsigned 5 and a signed 5 agree.
      if (v.numberType() == ns::NumberType::UInt64 && v.unsignedLongLongValue() > INT64_MAX)
        return std::hash<uint64_t>()(v.unsignedLongLongValue());
      return std::hash<int64_t>()(v.longLongValue());
    }
    case ns::ValueKind::String:
      return std::hash<std::string>()(v.string());
    case ns::ValueKind::Data:
      return std::hash<std::string>()(v.dataValue());
    case ns::ValueKind::Date:
      return std::hash<double>()(v.dateValue());
    case ns::ValueKind::Array:
    case ns::ValueKind::Dictionary:
      // Equal collections have equal counts, so this is valid and never visits the members, at the
      // price of many collisions.
      return v.count();
    case ns::ValueKind::Object: {
      auto obj = v.objectValue();
      // hash() is virtual and may come back here: DecimalNumber calls hashOf with a plain number,
      // which ends in the Number case.
      if (auto* o = dynamic_cast<const Object*>(obj.get()))
        return o->hash();
      return reinterpret_cast<uintptr_t>(obj.get());
    }
  }
  return 0;
}

}  // namespace objc
