#pragma once
// Small model classes for the mapping tests.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/OVModel.h"
#include "platform/objc/Foundation.h"
#include "platform/objc/Object.h"
#include "platform/objc/Selector.h"

namespace mf {

struct Point {
  double x = 0, y = 0;
};

// A leaf element model.
class Item : public objc::Object, public OVModelCoding {
  OBJC_CLASS(Item, objc::Object)
  std::optional<std::string> name;
  int32_t count = 0;
  std::optional<std::string> ov_orgData;
};

// One property of every kind.
class All : public objc::Object, public OVModelCoding {
  OBJC_CLASS(All, objc::Object)
  bool b = false;
  int8_t i8 = 0;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint16_t u16 = 0;
  int32_t i32 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  long double ld = 0;
  std::optional<std::string> str;
  ns::Value mstr;      // NSMutableString
  ns::Value num;       // NSNumber
  ns::Value dec;       // NSDecimalNumber
  ns::Value val;       // NSValue
  ns::Value data;      // NSData
  ns::Value date;      // NSDate
  ns::Value url;       // NSURL
  ns::Value arr;       // NSArray
  ns::Value items;     // NSArray of Item
  ns::Value itemSet;   // NSSet of Item
  ns::Value itemDict;  // NSDictionary of Item
  ns::Value set;       // NSSet
  ns::Value mset;      // NSMutableSet
  ns::Value dict;      // NSDictionary
  ns::Value any;       // id
  std::shared_ptr<Item> item;
  objc::Class* cls = nullptr;
  objc::SEL sel = nullptr;
  std::shared_ptr<objc::Block> block;
  void* ptr = nullptr;
  Point point;
  std::optional<std::string> fixed;  // read-only
  std::optional<std::string> ov_orgData;
};

// Hooks: key mapper with paths, lists and chains.
class Mapped : public objc::Object {
  OBJC_CLASS(Mapped, objc::Object)
  std::optional<std::string> a, b, c, d, e, f, g, h;
  std::optional<std::string> ov_orgData;
};

class Black : public objc::Object {
  OBJC_CLASS(Black, objc::Object)
  std::optional<std::string> keep, secret;
};

class White : public objc::Object {
  OBJC_CLASS(White, objc::Object)
  std::optional<std::string> keep, other;
};

class WhiteEmpty : public objc::Object {
  OBJC_CLASS(WhiteEmpty, objc::Object)
  std::optional<std::string> keep;
};

// Generic classes given as names, a missing name and a class object.
class Generic : public objc::Object {
  OBJC_CLASS(Generic, objc::Object)
  ns::Value byName, missing, byClass;
};

class Base : public objc::Object {
  OBJC_CLASS(Base, objc::Object)
  std::optional<std::string> name;
  std::optional<std::string> title;
};

// Redeclares `name` with another type.
class Derived : public Base {
  OBJC_CLASS(Derived, Base)
  int64_t name = 0;
};

// A root class of its own (not below NSObject) with the text property, and a
// class whose only properties are that root's.
class Root : public objc::Object {
  OBJC_ROOT_CLASS(Root)
  std::optional<std::string> ov_orgData;
};
class RootOnly : public Root {
  OBJC_CLASS(RootOnly, Root)
};

// Picks a subclass by the dictionary's "kind"; transform hooks.
class Shape : public objc::Object {
  OBJC_CLASS(Shape, objc::Object)
  std::optional<std::string> kind;
  std::optional<std::string> ov_orgData;
};
class Circle : public Shape {
  OBJC_CLASS(Circle, Shape)
  double radius = 0;
};
class Holder : public objc::Object {
  OBJC_CLASS(Holder, objc::Object)
  std::shared_ptr<Shape> shape;
  ns::Value shapes;  // NSArray of Shape
  bool accepted = true;
  std::optional<std::string> ov_orgData;
};

// Hashes by value, so distinct instances can compare equal.
class Hashed : public objc::Object {
  OBJC_CLASS(Hashed, objc::Object)
  int32_t n = 0;
  std::optional<std::string> s;
  uint64_t hash() const override { return modelHash(*this); }
};

// Every instance hashes alike.
class ConstHash : public objc::Object {
  OBJC_CLASS(ConstHash, objc::Object)
  int32_t n = 0;
  std::optional<std::string> s;
  uint64_t hash() const override { return 42; }
};

}  // namespace mf
