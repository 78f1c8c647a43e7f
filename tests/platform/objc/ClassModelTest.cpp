/*
 * Checks a C++ model of the Objective-C runtime, with Shape and its subclass Square as specimens.
 * The implementation blocks declare properties, from which come instance variables, getters and,
 * unless read-only, setters. The tests reach these by selector, by key-value coding and through
 * their encoded type strings. Arguments and results travel as ns::Value, so the conversion to and
 * from the real C++ member happens inside the generated accessors. Further tests cover the classes
 * reported for plain values, the Foundation-like value objects, archiving, and classes extended at
 * run time.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/objc/ClassBuilder.h"

namespace {

// Two doubles, 16 bytes, matching the "{CGPoint=dd}" encoding declared for origin. The tests copy
// its raw bytes into a boxed value, so the layout and that encoding must change together.
struct Point {
  double x, y;
};

// Has no coding support of its own, which lets the tests show that encodeWithCoder: belongs to
// Square and is not found on its superclass.
class Shape : public objc::Object {
  OBJC_CLASS(Shape, objc::Object)
  std::optional<std::string> name;
  int32_t sides = 0;
  bool filled = false;
  Point origin{0, 0};
};

// Gathers one member of each kind the accessors must handle: text, class, selector, block, object,
// generic value and narrow integers. ns::Coding as a second base lets it be archived.
class Square : public Shape, public ns::Coding {
  OBJC_CLASS(Square, Shape)
  double edge = 0;
  std::optional<std::string> label;  // read-only
  objc::Class* kind = nullptr;
  objc::SEL action = nullptr;
  std::shared_ptr<objc::Block> done;
  std::shared_ptr<Shape> inner;
  ns::Value tags;
  // The narrow members show both their own type codes and the truncation of larger numbers.
  int8_t tiny = 0;
  uint16_t mid = 0;
  bool on = false;

  // Edge is the one member written, so an unarchived copy does not carry the others over.
  void encodeWithCoder(ns::Coder& coder) const override { coder.encodeValue(edge, "edge"); }
  bool initWithCoder(const ns::Coder& coder) override {
    // The key must match the one used for encoding.
    edge = coder.decodeValue("edge").doubleValue();
    return true;
  }
};

// The quoted letters are Objective-C property attributes: C copy, & retain, N nonatomic, R
// read-only, G and S a custom getter or setter. The type goes in front and the variable name
// behind, so name with "C,N" becomes T@"NSString",C,N,V_name.
OBJC_IMPLEMENT(Shape) {
  OBJC_PROPERTY(name, "C,N");
  OBJC_PROPERTY(sides, "N");
  OBJC_PROPERTY(filled, "N,GisFilled");
  // The encoding is spelled out because it must say CGPoint, while the C++ type is called Point.
  OBJC_PROPERTY_AS(origin, "{CGPoint=dd}", "N");
}

OBJC_IMPLEMENT(Square) {
  OBJC_PROPERTY(edge, "N");
  OBJC_PROPERTY(label, "R,C,N");
  OBJC_PROPERTY(kind, "N");
  OBJC_PROPERTY(action, "N");
  OBJC_PROPERTY(done, "C,N");
  OBJC_PROPERTY(inner, "&,N");
  // The member is a generic ns::Value, which names no class, so NSArray has to be given for the
  // encoding.
  OBJC_OBJECT_PROPERTY(tags, NSArray, "&,N");
  OBJC_PROPERTY(tiny, "N");
  OBJC_PROPERTY(mid, "N");
  OBJC_PROPERTY(on, "N,SsetSwitch:");
  // The encoding reads: returns a double, 16 bytes of arguments, the receiver at offset 0 and the
  // selector at 8.
  b.classMethod("defaultEdge", "d16@0:8", [](objc::Class&, objc::Args) { return ns::Value(2.5); });
}

// Looks through the class's own list, so an inherited property gives nullptr. getProperty(), by
// contrast, also finds those of superclasses.
const objc::Property* ownProperty(objc::Class* cls, const std::string& name) {
  for (auto* p : cls->copyPropertyList())
    if (p->name == name)
      return p;
  return nullptr;
}

TEST(ClassModelTest, RegistryHierarchyAndMetaclasses) {
  auto& f = objc::foundation();
  objc::Class* square = Square::objcClass();
  EXPECT_EQ(objc::getClass("Square"), square);
  EXPECT_EQ(square->superclass(), Shape::objcClass());
  EXPECT_EQ(Shape::objcClass()->superclass(), f.NSObject);
  EXPECT_EQ(f.NSObject->superclass(), nullptr);
  EXPECT_EQ(objc::getClass("NoSuchClass"), nullptr);

  // A class is itself an object, and its isa is its metaclass. Metaclasses carry the same name and
  // form a chain that runs parallel to the classes.
  objc::Class* meta = objc::getMetaClass("Square");
  ASSERT_NE(meta, nullptr);
  EXPECT_NE(meta, square);
  EXPECT_TRUE(meta->isMeta());
  EXPECT_FALSE(square->isMeta());
  EXPECT_EQ(square->isa(), meta);
  EXPECT_EQ(meta->name(), "Square");
  EXPECT_EQ(meta->superclass(), Shape::objcClass()->isa());
  // The chain of metaclasses ends in the NSObject class itself, so a class can also answer the
  // root's instance methods.
  EXPECT_EQ(f.NSObject->isa()->superclass(), f.NSObject);  // the root metaclass
  // The isa of a metaclass leads straight to the root metaclass, not to that of its superclass.
  EXPECT_EQ(meta->isa(), f.NSObject->isa());

  // The Foundation hierarchy the kind tests rely on.
  struct {
    objc::Class* sub;
    objc::Class* super;
  } chain[] = {{f.NSMutableString, f.NSString}, {f.NSDecimalNumber, f.NSNumber},
               {f.NSNumber, f.NSValue},         {f.NSMutableData, f.NSData},
               {f.NSMutableArray, f.NSArray},   {f.NSMutableDictionary, f.NSDictionary},
               {f.NSMutableSet, f.NSSet},       {f.NSMutableAttributedString, f.NSAttributedString},
               {f.NSURL, f.NSObject},           {f.NSNull, f.NSObject}};
  for (auto& c : chain) {
    EXPECT_EQ(c.sub->superclass(), c.super) << c.sub->name();
    // The reverse must not hold, or a plain array would pass for a mutable one.
    EXPECT_FALSE(c.super->isSubclassOf(c.sub)) << c.super->name();
  }
}

TEST(ClassModelTest, PropertyAttributesIvarsAndMethodEncodings) {
  struct {
    objc::Class* cls;
    const char* name;
    const char* attributes;
  } cases[] = {
      {Shape::objcClass(), "name", "T@\"NSString\",C,N,V_name"},
      {Shape::objcClass(), "sides", "Ti,N,V_sides"},
      {Shape::objcClass(), "filled", "TB,N,GisFilled,V_filled"},
      {Shape::objcClass(), "origin", "T{CGPoint=dd},N,V_origin"},
      {Square::objcClass(), "edge", "Td,N,V_edge"},
      {Square::objcClass(), "label", "T@\"NSString\",R,C,N,V_label"},
      {Square::objcClass(), "kind", "T#,N,V_kind"},
      {Square::objcClass(), "action", "T:,N,V_action"},
      {Square::objcClass(), "done", "T@?,C,N,V_done"},
      {Square::objcClass(), "inner", "T@\"Shape\",&,N,V_inner"},
      {Square::objcClass(), "tags", "T@\"NSArray\",&,N,V_tags"},
      {Square::objcClass(), "tiny", "Tc,N,V_tiny"},
      {Square::objcClass(), "mid", "TS,N,V_mid"},
  };
  for (auto& c : cases) {
    const objc::Property* p = ownProperty(c.cls, c.name);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->attributes, c.attributes);
  }
  // The attribute text is split at its commas, and the first letter of each part becomes the name:
  // "TB,N,GisFilled,V_filled" gives four entries, the third being G with the value isFilled.
  auto list = ownProperty(Shape::objcClass(), "filled")->attributeList;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "T");
  EXPECT_EQ(list[2].name, "G");
  EXPECT_EQ(list[2].value, "isFilled");
  EXPECT_EQ(list[3].value, "_filled");

  // Own members only, in declaration order.
  auto props = Square::objcClass()->copyPropertyList();
  ASSERT_FALSE(props.empty());
  EXPECT_EQ(props.front()->name, "edge");
  // The two lookups differ on purpose: name belongs to Shape, so it is missing from Square's own
  // list but found through the hierarchy.
  EXPECT_EQ(ownProperty(Square::objcClass(), "name"), nullptr);
  EXPECT_NE(Square::objcClass()->getProperty("name"), nullptr);

  auto ivars = Shape::objcClass()->copyIvarList();
  ASSERT_EQ(ivars.size(), 4u);
  EXPECT_EQ(ivars[0]->name, "_name");
  EXPECT_EQ(ivars[0]->typeEncoding, "@\"NSString\"");
  Shape probe;
  // The offset counts from the start of the whole object, including whatever the base class puts
  // there, so it is measured on a real instance instead of being written as a constant.
  EXPECT_EQ(ivars[1]->offset,
            reinterpret_cast<char*>(&probe.sides) - reinterpret_cast<char*>(&probe));

  auto* sidesSetter = Shape::objcClass()->getInstanceMethod(objc::sel_registerName("setSides:"));
  ASSERT_NE(sidesSetter, nullptr);
  // Receiver at 0, selector at 8 and a four-byte int at 16 make 20 bytes of arguments; the v in
  // front is the void return.
  EXPECT_EQ(sidesSetter->typeEncoding, "v20@0:8i16");
  EXPECT_EQ(objc::methodReturnType(sidesSetter->typeEncoding), "v");
  // The offsets are dropped, while the receiver and the selector count as the first two arguments.
  EXPECT_EQ(objc::methodArgumentTypes(sidesSetter->typeEncoding),
            (std::vector<std::string>{"@", ":", "i"}));
  // The parser has to match nested braces to keep the rectangle as one argument. Its four doubles
  // take 32 bytes from offset 16, hence 48.
  EXPECT_EQ(objc::methodArgumentTypes("v48@0:8{CGRect={CGPoint=dd}{CGSize=dd}}16"),
            (std::vector<std::string>{"@", ":", "{CGRect={CGPoint=dd}{CGSize=dd}}"}));
  // The 4 inside the brackets is an array length and must survive, unlike the offsets outside. The
  // const qualifier and the pointer mark stay attached to their type.
  EXPECT_EQ(objc::methodArgumentTypes("@24@0:8r^{Big=[4i](u=ic)}16"),
            (std::vector<std::string>{"@", ":", "r^{Big=[4i](u=ic)}"}));
}

TEST(ClassModelTest, RespondsToGettersSettersAndClassMethods) {
  objc::Class* square = Square::objcClass();
  auto sel = objc::sel_registerName;
  EXPECT_TRUE(square->instancesRespondToSelector(sel("name")));  // inherited
  EXPECT_TRUE(square->instancesRespondToSelector(sel("setName:")));
  EXPECT_TRUE(square->instancesRespondToSelector(sel("isFilled")));  // custom getter
  EXPECT_FALSE(square->instancesRespondToSelector(sel("filled")));
  EXPECT_TRUE(square->instancesRespondToSelector(sel("label")));
  EXPECT_FALSE(square->instancesRespondToSelector(sel("setLabel:")));  // read-only
  // The custom name replaces the default setter and is not added beside it, so setOn: is unknown.
  EXPECT_TRUE(square->instancesRespondToSelector(sel("setSwitch:")));
  EXPECT_FALSE(square->instancesRespondToSelector(sel("setOn:")));
  EXPECT_TRUE(square->instancesRespondToSelector(sel("encodeWithCoder:")));
  EXPECT_FALSE(Shape::objcClass()->instancesRespondToSelector(sel("encodeWithCoder:")));
  // Class methods are found through the metaclass: the class object answers, its instances do not,
  // and neither does the superclass.
  EXPECT_TRUE(square->respondsToSelector(sel("defaultEdge")));
  EXPECT_FALSE(square->instancesRespondToSelector(sel("defaultEdge")));
  EXPECT_FALSE(Shape::objcClass()->respondsToSelector(sel("defaultEdge")));
  EXPECT_EQ(objc::msgSend(*square, sel("defaultEdge")).doubleValue(), 2.5);
  EXPECT_EQ(objc::sel_registerName(""), nullptr);
  // Selectors are interned, so equal text gives the same pointer even when it is assembled at run
  // time. That is what allows comparing them by address.
  EXPECT_EQ(sel("edge"), sel(std::string("ed") + "ge"));
}

TEST(ClassModelTest, TypedThunksKeepWidthsAndKinds) {
  auto obj = Square::objcClass()->createInstance();
  auto sq = std::dynamic_pointer_cast<Square>(obj);
  ASSERT_NE(sq, nullptr);
  EXPECT_EQ(sq->className(), "Square");
  // One helper serves getters and setters; a getter call leaves the value at its nil default.
  auto send = [&](const char* s, ns::Value v = {}) {
    return objc::msgSend(*sq, objc::sel_registerName(s), v);
  };

  send("setTiny:", ns::Value(300));  // C conversion to 8 bits
  // 300 - 256 = 44.
  EXPECT_EQ(sq->tiny, static_cast<int8_t>(300));
  EXPECT_EQ(send("tiny").objCType(), 'c');
  // 70000 does not fit in 16 bits and keeps 70000 - 65536 = 4464.
  send("setMid:", ns::Value(70000));
  EXPECT_EQ(sq->mid, static_cast<uint16_t>(70000));
  EXPECT_EQ(send("mid").objCType(), 'S');
  send("setSides:", ns::Value("42abc"));  // KVC reads text as NSString does
  EXPECT_EQ(sq->sides, 42);
  send("setSides:", ns::Value::null());  // nil to a scalar changes nothing
  EXPECT_EQ(sq->sides, 42);

  send("setName:", ns::Value("sq"));
  EXPECT_EQ(sq->name, "sq");
  send("setName:", ns::Value(5));  // a number cannot be held by a text member
  EXPECT_EQ(sq->name, "sq");
  // Null empties an optional text member, whereas a scalar member has no empty state and keeps its
  // number.
  send("setName:", ns::Value::null());
  EXPECT_FALSE(sq->name.has_value());

  send("setKind:", objc::classValue(objc::foundation().NSURL));
  EXPECT_EQ(sq->kind, objc::foundation().NSURL);
  EXPECT_EQ(objc::classFromValue(send("kind")), objc::foundation().NSURL);
  // A selector is passed as text and also reads back as text.
  send("setAction:", ns::Value("tap:"));
  EXPECT_EQ(send("action").string(), "tap:");

  auto block = objc::Block::make([](objc::Args) { return ns::Value(7); });
  send("setDone:", ns::Value(block));
  EXPECT_EQ((*sq->done)().intValue(), 7);
  // A value of the wrong kind leaves the earlier block in place.
  send("setDone:", ns::Value("not a block"));
  EXPECT_EQ(sq->done, block);

  auto inner = std::make_shared<Shape>();
  send("setInner:", ns::Value(inner));
  EXPECT_EQ(sq->inner, inner);

  // Structures go through NSValue of the exact encoding only.
  Point p{1.5, -2};
  send("setOrigin:", ns::Value(objc::BoxedValue::make(
                         "{CGPoint=dd}", std::string(reinterpret_cast<char*>(&p), sizeof p))));
  EXPECT_EQ(sq->origin.x, 1.5);
  // The 16 bytes match the size of Point, so the encoding alone can cause the refusal. Had the
  // zeros been copied, y would now be 0 and not -2.
  send("setOrigin:", ns::Value(objc::BoxedValue::make("{CGPoint=ff}", std::string(16, '\0'))));
  EXPECT_EQ(sq->origin.y, -2);
  auto boxed = send("origin").objectAs<objc::BoxedValue>();
  ASSERT_NE(boxed, nullptr);
  EXPECT_EQ(boxed->objCType(), "{CGPoint=dd}");
}

TEST(ClassModelTest, KeyValueCodingAndMissingKeys) {
  auto sq = std::make_shared<Square>();
  // The integer 3 is converted to the member's own type and stored as 3.0.
  objc::setValueForKey(*sq, "edge", ns::Value(3));
  EXPECT_EQ(sq->edge, 3.0);
  objc::setValueForKey(*sq, "label", ns::Value("direct"));  // no setter: through the ivar
  EXPECT_EQ(sq->label, "direct");
  objc::setValueForKey(*sq, "on", ns::Value(true));  // custom setter name: through the ivar
  EXPECT_TRUE(sq->on);
  objc::setValueForKey(*sq, "nothingHere", ns::Value(1));  // missing: no-op
  EXPECT_TRUE(objc::valueForKey(*sq, "nothingHere").isNil());
  // Nothing is asserted here; an empty key merely has to be ignored without a crash.
  objc::setValueForKey(*sq, "", ns::Value(1));

  sq->filled = true;
  EXPECT_TRUE(objc::valueForKey(*sq, "filled").boolValue());  // via isFilled
  EXPECT_EQ(objc::valueForKey(*sq, "edge").doubleValue(), 3.0);
  // Neither description nor hash is a declared property of these classes, yet both answer as keys
  // with the same result as the direct call.
  EXPECT_EQ(objc::valueForKey(*sq, "description").string(), sq->description());
  EXPECT_EQ(objc::valueForKey(*sq, "hash").unsignedLongLongValue(), sq->hash());
}

TEST(ClassModelTest, ClassesOfValuesAndKindTests) {
  auto& f = objc::foundation();
  // Nil has no class at all, while null has one. Booleans and doubles both report NSNumber, the
  // flag passed to Set::make selects the mutable class, and a value that holds a class reports its
  // metaclass.
  struct {
    ns::Value value;
    objc::Class* cls;
  } cases[] = {
      {ns::Value(), nullptr},
      {ns::Value::null(), f.NSNull},
      {ns::Value(true), f.NSNumber},
      {ns::Value(1.5), f.NSNumber},
      {ns::Value("s"), f.NSString},
      {ns::Value::data("d"), f.NSData},
      {ns::Value::date(0), f.NSDate},
      {ns::Value::array(), f.NSArray},
      {ns::Value::dict(), f.NSDictionary},
      {ns::Value(objc::URL::URLWithString("http://x.org/")), f.NSURL},
      {ns::Value(objc::Set::make({1, 2}, true)), f.NSMutableSet},
      {ns::Value(objc::DecimalNumber::decimalNumberWithString("1.5")), f.NSDecimalNumber},
      {ns::Value(objc::BoxedValue::pointer(nullptr)), f.NSValue},
      {ns::Value(objc::Block::make({})), f.NSBlock},
      {ns::Value(std::make_shared<Square>()), Square::objcClass()},
      {objc::classValue(f.NSString), f.NSString->isa()},
  };
  for (auto& c : cases)
    EXPECT_EQ(objc::classOf(c.value), c.cls) << c.value.description();

  EXPECT_TRUE(objc::isKindOf(ns::Value(std::make_shared<Square>()), Shape::objcClass()));
  // The member test wants the exact class, while the kind test above also accepts superclasses.
  EXPECT_FALSE(objc::isMemberOf(ns::Value(std::make_shared<Square>()), Shape::objcClass()));
  // This takes two steps up the hierarchy: NSDecimalNumber to NSNumber to NSValue.
  EXPECT_TRUE(
      objc::isKindOf(ns::Value(objc::DecimalNumber::decimalNumberWithString("2")), f.NSValue));
  // Nil is of no kind, not even the root's, and a null class matches nothing.
  EXPECT_FALSE(objc::isKindOf(ns::Value(), f.NSObject));
  EXPECT_FALSE(objc::isKindOf(ns::Value("x"), nullptr));
}

TEST(ClassModelTest, FoundationValueObjects) {
  // Relative paths are accepted, but a percent sign needs two hex digits after it: "a%20b" passes
  // and "a%2" fails. Empty text, spaces, non-ASCII characters and angle brackets give no URL.
  struct {
    const char* text;
    bool valid;
  } urls[] = {{"https://a.org/p?q=1#f", true},
              {"rel/path", true},
              {"a%20b", true},
              {"", false},
              {"a b", false},
              {"a%2", false},
              {"http://例.cn", false},
              {"x<y", false}};
  for (auto& u : urls)
    EXPECT_EQ(objc::URL::URLWithString(u.text) != nullptr, u.valid) << u.text;

  // The canonical form drops padding zeros and spaces and writes out the exponent, so "2.5e-2"
  // becomes "0.025". Parsing stops at the first character that does not fit, which turns "12abc"
  // into 12; text without a digit gives no number.
  struct {
    const char* text;
    const char* canonical;  // nullptr: not a number
  } decimals[] = {{"12.50", "12.5"},   {" -0.0100", "-0.01"}, {"1e3", "1000"},
                  {"2.5e-2", "0.025"}, {"007", "7"},          {"12abc", "12"},
                  {"abc", nullptr},    {".", nullptr},        {"0", "0"}};
  for (auto& d : decimals) {
    auto n = objc::DecimalNumber::decimalNumberWithString(d.text);
    if (!d.canonical) {
      EXPECT_EQ(n, nullptr) << d.text;
    } else {
      ASSERT_NE(n, nullptr) << d.text;
      EXPECT_EQ(n->stringValue(), d.canonical) << d.text;
    }
  }
  // The conversion keeps the short decimal form. The exact binary value of 0.1 would show a long
  // tail of further digits.
  EXPECT_EQ(objc::DecimalNumber::fromNumber(ns::Value(0.1))->stringValue(), "0.1");
  // Infinity has no decimal form, so no object is made.
  EXPECT_EQ(objc::DecimalNumber::fromNumber(ns::Value(1.0 / 0.0)), nullptr);

  // Five inputs leave two members: 1 and 1.0 are equal, the second "a" is a duplicate and nil is
  // skipped.
  auto set = objc::Set::make({1, ns::Value(1.0), "a", "a", ns::Value()});
  EXPECT_EQ(set->count(), 2u);
  // Equality ignores the order of the members.
  EXPECT_TRUE(set->isEqual(*objc::Set::make({"a", 1})));

  // The value objects survive an archive.
  auto archived = ns::KeyedArchiver::archivedDataWithRootObject(
      ns::Value::array({ns::Value(objc::URL::URLWithString("http://x.org/a")), ns::Value(set),
                        ns::Value(objc::DecimalNumber::decimalNumberWithString("-3.25")),
                        ns::Value(objc::BoxedValue::make("{CGSize=dd}", std::string(16, '\1')))}));
  // The result must be known to hold data before it is dereferenced in the next step.
  ASSERT_TRUE(archived.ok());
  auto back = ns::KeyedArchiver::unarchiveObject(*archived);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->count(), 4u);
  EXPECT_EQ(back->at(0).objectAs<objc::URL>()->absoluteString(), "http://x.org/a");
  EXPECT_EQ(back->at(1).objectAs<objc::Set>()->count(), 2u);
  EXPECT_EQ(back->at(2).objectAs<objc::DecimalNumber>()->stringValue(), "-3.25");
  EXPECT_EQ(back->at(3).objectAs<objc::BoxedValue>()->objCType(), "{CGSize=dd}");
}

TEST(ClassModelTest, DeclaredCodingClassesArchive) {
  auto sq = std::make_shared<Square>();
  sq->edge = 4.5;
  // The round trip runs through Square's own encodeWithCoder and initWithCoder, and the unarchiver
  // has to come back with a Square, not just some object.
  auto bytes = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(sq));
  ASSERT_TRUE(bytes.ok());
  auto back = ns::KeyedArchiver::unarchiveObject(*bytes);
  ASSERT_TRUE(back.ok());
  auto copy = back->objectAs<Square>();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->edge, 4.5);
}

TEST(ClassModelTest, MembersAddedAtRunTime) {
  // The last argument is null, so the class has no way to build instances, and createInstance()
  // below returns null.
  objc::Class* cls = objc::defineClass("RuntimeAdded", objc::foundation().NSObject, nullptr);
  EXPECT_TRUE(cls->copyMethodList().empty());
  EXPECT_TRUE(cls->addMethod(objc::sel_registerName("ping"), "@16@0:8",
                             [](objc::Object&, objc::Args) { return ns::Value("pong"); }));
  // Adding does not replace: a second method under the same selector is refused, and the count
  // below stays at one.
  EXPECT_FALSE(cls->addMethod(objc::sel_registerName("ping"), "@16@0:8",
                              [](objc::Object&, objc::Args) { return ns::Value(); }));
  EXPECT_TRUE(cls->addProperty("extra", "T@,&,N"));
  // A property name can be taken once, even when the second attempt brings different attributes.
  EXPECT_FALSE(cls->addProperty("extra", "Ti"));
  EXPECT_EQ(cls->copyMethodList().size(), 1u);
  EXPECT_EQ(cls->copyPropertyList().size(), 1u);
  EXPECT_EQ(cls->createInstance(), nullptr);
}

}  // namespace
