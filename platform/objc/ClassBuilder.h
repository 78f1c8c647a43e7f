#pragma once
// Declaring model classes to the class model.
//
//   // Article.h
//   class Article : public objc::Object {
//     OBJC_CLASS(Article, objc::Object)   // leaves access public
//     std::optional<std::string> title;
//     int64_t likes = 0;
//     ns::Value tags;
//   };
//   // Article.cpp (at namespace scope, in the class's namespace)
//   OBJC_IMPLEMENT(Article) {
//     OBJC_PROPERTY(title, "C,N");                      // T@"NSString",C,N,V_title
//     OBJC_PROPERTY(likes, "N");                        // Tq,N,V_likes
//     OBJC_OBJECT_PROPERTY(tags, NSArray, "&,N");       // T@"NSArray",&,N,V_tags
//     b.classMethod("modelPropertyBlacklist", "@16@0:8", [](objc::Object&, objc::Args) {...});
//   }
//
// A property registration adds the declared property with its attribute
// string (T from the member's type unless given, the attributes as written,
// V_<name> last), the backing ivar "_<name>" with its byte offset, and the
// getter and (unless "R") setter methods, named by "G"/"S" when given. The
// typed thunks move values in and out as ns::Value (PropertyTraits below).
//
// Member types and their encodings: bool B, int8_t c, uint8_t C, int16_t s,
// uint16_t S, int32_t i, uint32_t I, int64_t/long long q, uint64_t/unsigned
// long long Q, float f, double d, long double D, std::optional<std::string>
// and std::string @"NSString", std::shared_ptr<M> of a declared class
// @"M", std::shared_ptr<objc::Block> @?, ns::Value @ (give the class with
// OBJC_OBJECT_PROPERTY), objc::Class* #, objc::SEL :, void* ^v, char* *, and
// any trivially copyable struct with its encoding given (OBJC_PROPERTY_AS),
// boxed as an NSValue of that encoding.
//
// To find the ivar offsets, one default-constructed instance of a class is
// made (and dropped) when the class is defined.
//
// Classes deriving from ns::Coding answer encodeWithCoder:/initWithCoder: and
// are registered with ns::KeyedArchiver under their class name.

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/Coder.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/objc/Class.h"
#include "platform/objc/Foundation.h"
#include "platform/objc/Runtime.h"
#include "platform/objc/TypeEncoding.h"

namespace objc {

namespace detail {

template <class T>
T readNumber(const ns::Value& v) {
  if constexpr (std::is_same_v<T, bool>)
    return v.boolValue();
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(v.doubleValue());
  else if constexpr (std::is_signed_v<T>)
    return static_cast<T>(v.longLongValue());
  else
    return static_cast<T>(v.unsignedLongLongValue());
}

template <class T>
constexpr const char* scalarEncoding() {
  if constexpr (std::is_same_v<T, bool>)
    return "B";
  else if constexpr (std::is_same_v<T, float>)
    return "f";
  else if constexpr (std::is_same_v<T, double>)
    return "d";
  else if constexpr (std::is_same_v<T, long double>)
    return "D";
  else if constexpr (std::is_signed_v<T>)
    return sizeof(T) == 1 ? "c" : sizeof(T) == 2 ? "s" : sizeof(T) == 4 ? "i" : "q";
  else
    return sizeof(T) == 1 ? "C" : sizeof(T) == 2 ? "S" : sizeof(T) == 4 ? "I" : "Q";
}

template <class T>
struct IsSharedObject : std::false_type {};
template <class M>
struct IsSharedObject<std::shared_ptr<M>> : std::is_base_of<Object, M> {};

}  // namespace detail

// How a member of type M is described and moved through ns::Value.
template <class M, class Enable = void>
struct PropertyTraits {
  // Trivially copyable structs: NSValue of the given encoding.
  static_assert(std::is_trivially_copyable_v<M> && std::is_class_v<M>,
                "no property traits for this member type");
  static std::string encoding() { return ""; }
  static constexpr size_t size = sizeof(M);
  static ns::Value get(const M& m, const std::string& enc) {
    std::string bytes(sizeof(M), '\0');
    std::memcpy(bytes.data(), &m, sizeof(M));
    return ns::Value(BoxedValue::make(enc, std::move(bytes)));
  }
  static void set(M& m, const ns::Value& v, const std::string& enc) {
    auto boxed = v.objectAs<BoxedValue>();
    if (boxed && boxed->objCType() == enc && boxed->bytes().size() == sizeof(M))
      std::memcpy(&m, boxed->bytes().data(), sizeof(M));
  }
};

template <class M>
struct PropertyTraits<M, std::enable_if_t<std::is_arithmetic_v<M>>> {
  static std::string encoding() { return detail::scalarEncoding<M>(); }
  static constexpr size_t size = sizeof(M);
  static ns::Value get(const M& m, const std::string&) {
    if constexpr (std::is_same_v<M, long double>)
      return ns::Value(static_cast<double>(m));
    else
      return ns::Value(m);
  }
  static void set(M& m, const ns::Value& v, const std::string&) {
    if (!v.isNilOrNull())
      m = detail::readNumber<M>(v);
  }
};

template <>
struct PropertyTraits<ns::Value> {
  static std::string encoding() { return "@"; }
  static constexpr size_t size = 8;
  static ns::Value get(const ns::Value& m, const std::string&) { return m; }
  static void set(ns::Value& m, const ns::Value& v, const std::string&) { m = v; }
};

template <>
struct PropertyTraits<std::optional<std::string>> {
  static std::string encoding() { return "@\"NSString\""; }
  static constexpr size_t size = 8;
  static ns::Value get(const std::optional<std::string>& m, const std::string&) {
    return m ? ns::Value(*m) : ns::Value();
  }
  // Text is stored, nil and NSNull clear; other kinds cannot be held.
  static void set(std::optional<std::string>& m, const ns::Value& v, const std::string&) {
    if (v.isString())
      m = v.string();
    else if (v.isNilOrNull())
      m.reset();
  }
};

template <>
struct PropertyTraits<std::string> {
  static std::string encoding() { return "@\"NSString\""; }
  static constexpr size_t size = 8;
  static ns::Value get(const std::string& m, const std::string&) { return ns::Value(m); }
  static void set(std::string& m, const ns::Value& v, const std::string&) {
    if (v.isString())
      m = v.string();
    else if (v.isNilOrNull())
      m.clear();
  }
};

template <>
struct PropertyTraits<std::shared_ptr<Block>> {
  static std::string encoding() { return "@?"; }
  static constexpr size_t size = 8;
  static ns::Value get(const std::shared_ptr<Block>& m, const std::string&) {
    return m ? ns::Value(m) : ns::Value();
  }
  static void set(std::shared_ptr<Block>& m, const ns::Value& v, const std::string&) {
    if (v.isNilOrNull())
      m.reset();
    else if (auto b = v.objectAs<Block>())
      m = std::move(b);
  }
};

template <class M>
struct PropertyTraits<std::shared_ptr<M>,
                      std::enable_if_t<std::is_base_of_v<Object, M> && !std::is_same_v<M, Block>>> {
  static std::string encoding() { return "@\"" + M::objcClass()->name() + "\""; }
  static constexpr size_t size = 8;
  static ns::Value get(const std::shared_ptr<M>& m, const std::string&) {
    return m ? ns::Value(m) : ns::Value();
  }
  static void set(std::shared_ptr<M>& m, const ns::Value& v, const std::string&) {
    if (v.isNilOrNull())
      m.reset();
    else if (auto o = v.objectAs<M>())
      m = std::move(o);
  }
};

template <>
struct PropertyTraits<Class*> {
  static std::string encoding() { return "#"; }
  static constexpr size_t size = 8;
  static ns::Value get(Class* m, const std::string&) { return classValue(m); }
  static void set(Class*& m, const ns::Value& v, const std::string&) {
    if (v.isNilOrNull())
      m = nullptr;
    else if (Class* c = classFromValue(v))
      m = c;
  }
};

// Selectors travel as their names.
template <>
struct PropertyTraits<SEL> {
  static std::string encoding() { return ":"; }
  static constexpr size_t size = 8;
  static ns::Value get(SEL m, const std::string&) { return m ? ns::Value(m->name()) : ns::Value(); }
  static void set(SEL& m, const ns::Value& v, const std::string&) {
    if (v.isNilOrNull())
      m = nullptr;
    else if (v.isString())
      m = sel_registerName(v.string());
  }
};

// Pointers travel as "^v" NSValues.
template <class P>
struct PointerTraits {
  static constexpr size_t size = sizeof(void*);
  static ns::Value get(P m, const std::string&) { return ns::Value(BoxedValue::pointer(m)); }
  static void set(P& m, const ns::Value& v, const std::string&) {
    if (v.isNilOrNull())
      m = nullptr;
    else if (auto b = v.objectAs<BoxedValue>(); b && b->objCType() == "^v")
      m = static_cast<P>(b->pointerValue());
  }
};
template <>
struct PropertyTraits<void*> : PointerTraits<void*> {
  static std::string encoding() { return "^v"; }
};
template <>
struct PropertyTraits<char*> : PointerTraits<char*> {
  static std::string encoding() { return "*"; }
};

// An ns::Coder passed as the argument of encodeWithCoder:.
class CoderBox final : public Object {
 public:
  explicit CoderBox(ns::Coder& c) : coder(c) {}
  ns::Coder& coder;
};

template <class T>
class ClassBuilder {
 public:
  using Self = T;

  explicit ClassBuilder(Class* cls) : cls_(cls) {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      sample_ = std::make_unique<T>();
  }

  Class* cls() const { return cls_; }

  // A property backed by a member; the encoding comes from the member's type.
  template <class M>
  void property(std::string_view name, M T::*member, std::string_view attributes) {
    property(name, member, PropertyTraits<M>::encoding(), attributes);
  }

  // A property backed by a member, with its type encoding given.
  template <class M>
  void property(std::string_view name,
                M T::*member,
                std::string encoding,
                std::string_view attributes) {
    using Traits = PropertyTraits<M>;
    std::string attrs = "T" + encoding;
    if (!attributes.empty())
      attrs += "," + std::string(attributes);
    attrs += ",V_" + std::string(name);

    std::string getter(name), setter = "set" + std::string(name) + ":";
    if (setter[3] >= 'a' && setter[3] <= 'z')
      setter[3] = static_cast<char>(setter[3] - 'a' + 'A');
    bool readonly = false;
    for (const auto& a : parsePropertyAttributes(attributes)) {
      if (a.name == "G")
        getter = a.value;
      else if (a.name == "S")
        setter = a.value;
      else if (a.name == "R")
        readonly = true;
    }

    cls_->addProperty(std::string(name), attrs);
    Ivar ivar;
    ivar.name = "_" + std::string(name);
    ivar.typeEncoding = encoding;
    if (sample_) {
      ivar.offset = reinterpret_cast<const char*>(&(sample_.get()->*member)) -
                    reinterpret_cast<const char*>(sample_.get());
    }
    ivar.get = [member, encoding](const Object& self) {
      return Traits::get(static_cast<const T&>(self).*member, encoding);
    };
    ivar.set = [member, encoding](Object& self, const ns::Value& v) {
      Traits::set(static_cast<T&>(self).*member, v, encoding);
    };
    cls_->addIvar(std::move(ivar));

    cls_->addMethod(sel_registerName(getter), methodTypeEncoding(encoding, {}),
                    [member, encoding](Object& self, Args) {
                      return Traits::get(static_cast<T&>(self).*member, encoding);
                    });
    if (!readonly) {
      cls_->addMethod(sel_registerName(setter), methodTypeEncoding("v", {{encoding, Traits::size}}),
                      [member, encoding](Object& self, Args args) {
                        Traits::set(static_cast<T&>(self).*member,
                                    args.empty() ? ns::Value() : args[0], encoding);
                        return ns::Value();
                      });
    }
  }

  // A declared property alone: no ivar, no methods (as `@dynamic`, or a
  // property whose methods are added with method()).
  void declareProperty(std::string_view name, std::string attributes) {
    cls_->addProperty(std::string(name), std::move(attributes));
  }

  // An instance method; `fn` is called with the receiver as T&.
  template <class F>
  void method(std::string_view name, std::string typeEncoding, F fn) {
    cls_->addMethod(sel_registerName(name), std::move(typeEncoding),
                    [fn = std::move(fn)](Object& self, Args args) -> ns::Value {
                      return fn(static_cast<T&>(self), args);
                    });
  }

  // A class method; `fn` is called with the class.
  template <class F>
  void classMethod(std::string_view name, std::string typeEncoding, F fn) {
    cls_->isa()->addMethod(sel_registerName(name), std::move(typeEncoding),
                           [fn = std::move(fn)](Object& self, Args args) -> ns::Value {
                             return fn(static_cast<Class&>(self), args);
                           });
  }

 private:
  Class* cls_;
  std::unique_ptr<T> sample_;  // for ivar offsets
};

// Defines the class of T (below T::ObjcSuper) and runs its description.
template <class T>
Class* defineObjcClass(const char* name, void (*describe)(ClassBuilder<T>&)) {
  Class::Factory factory;
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    factory = [] { return std::make_shared<T>(); };
  Class* cls = defineClass(name, T::ObjcSuper::objcClass(), factory);
  ClassBuilder<T> b(cls);
  if constexpr (std::is_base_of_v<ns::Coding, T>) {
    b.method("encodeWithCoder:", "v24@0:8@16", [](T& self, Args args) {
      if (!args.empty()) {
        if (auto coder = args[0].objectAs<CoderBox>())
          self.encodeWithCoder(coder->coder);
      }
      return ns::Value();
    });
    if (factory)
      ns::KeyedArchiver::registerClass(name, [] { return std::make_shared<T>(); });
  }
  describe(b);
  return cls;
}

}  // namespace objc

// In the source file, followed by the description body; the class is made on
// first use and at start-up.
#define OBJC_IMPLEMENT(Name)                                                                      \
  static void objcDescribe_##Name(::objc::ClassBuilder<Name>& b);                                 \
  ::objc::Class* Name::objcClass() {                                                              \
    static ::objc::Class* const cls = ::objc::defineObjcClass<Name>(#Name, &objcDescribe_##Name); \
    return cls;                                                                                   \
  }                                                                                               \
  [[maybe_unused]] static ::objc::Class* const objcRegistered_##Name = Name::objcClass();         \
  static void objcDescribe_##Name([[maybe_unused]] ::objc::ClassBuilder<Name>& b)

#define OBJC_BUILDER_SELF std::remove_reference_t<decltype(b)>::Self
// One line per property.
#define OBJC_PROPERTY(member, attributes) \
  b.property(#member, &OBJC_BUILDER_SELF::member, attributes)
#define OBJC_PROPERTY_AS(member, encoding, attributes) \
  b.property(#member, &OBJC_BUILDER_SELF::member, encoding, attributes)
#define OBJC_OBJECT_PROPERTY(member, ClassName, attributes) \
  b.property(#member, &OBJC_BUILDER_SELF::member, "@\"" #ClassName "\"", attributes)
