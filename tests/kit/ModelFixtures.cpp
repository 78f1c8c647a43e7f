/*
 * Registers the fixture model classes with the Objective-C style runtime, giving each its
 * properties with their attribute strings and, for some, class or instance methods under the
 * selectors that the mapper looks for. Those hooks return plain values: a dictionary for key
 * mappings and element classes, an array for black and white lists, a class value for the choice
 * of a subclass. The tests then reach the classes through modelSetWithDictionary and OVModelMeta,
 * so a change to a property or hook here changes the counts and keys they expect.
 */
#include "tests/kit/ModelFixtures.h"

#include "platform/objc/ClassBuilder.h"

namespace mf {

namespace {
ns::Value names(std::initializer_list<const char*> list) {
  ns::Value a = ns::Value::array();
  for (const char* n : list)
    a.push(n);
  return a;
}
}  // namespace

OBJC_IMPLEMENT(Item) {
  OBJC_PROPERTY(name, "C,N");
  OBJC_PROPERTY(count, "N");
  OBJC_PROPERTY(ov_orgData, "C,N");
}

OBJC_IMPLEMENT(All) {
  OBJC_PROPERTY(b, "N");
  OBJC_PROPERTY(i8, "N");
  OBJC_PROPERTY(u8, "N");
  OBJC_PROPERTY(i16, "N");
  OBJC_PROPERTY(u16, "N");
  OBJC_PROPERTY(i32, "N");
  OBJC_PROPERTY(u32, "N");
  OBJC_PROPERTY(i64, "N");
  OBJC_PROPERTY(u64, "N");
  OBJC_PROPERTY(f, "N");
  OBJC_PROPERTY(d, "N");
  OBJC_PROPERTY(ld, "N");
  OBJC_PROPERTY(str, "C,N");
  OBJC_OBJECT_PROPERTY(mstr, NSMutableString, "&,N");
  OBJC_OBJECT_PROPERTY(num, NSNumber, "&,N");
  OBJC_OBJECT_PROPERTY(dec, NSDecimalNumber, "&,N");
  OBJC_OBJECT_PROPERTY(val, NSValue, "&,N");
  OBJC_OBJECT_PROPERTY(data, NSData, "C,N");
  OBJC_OBJECT_PROPERTY(date, NSDate, "&,N");
  OBJC_OBJECT_PROPERTY(url, NSURL, "&,N");
  OBJC_OBJECT_PROPERTY(arr, NSArray, "&,N");
  OBJC_OBJECT_PROPERTY(items, NSArray, "&,N");
  OBJC_OBJECT_PROPERTY(itemSet, NSSet, "&,N");
  OBJC_OBJECT_PROPERTY(itemDict, NSDictionary, "&,N");
  OBJC_OBJECT_PROPERTY(set, NSSet, "&,N");
  OBJC_OBJECT_PROPERTY(mset, NSMutableSet, "&,N");
  OBJC_OBJECT_PROPERTY(dict, NSDictionary, "&,N");
  OBJC_PROPERTY(any, "&,N");
  OBJC_PROPERTY(item, "&,N");
  OBJC_PROPERTY(cls, "N");
  OBJC_PROPERTY(sel, "N");
  OBJC_PROPERTY(block, "C,N");
  OBJC_PROPERTY(ptr, "N");
  // The encoding is spelled out because the C++ type is mf::Point; boxed values in the tests carry
  // the same "{CGPoint=dd}" text.
  OBJC_PROPERTY_AS(point, "{CGPoint=dd}", "N");
  // R makes this read-only: the meta has a getter but no setter, so mapping leaves the value alone
  // while output still includes it.
  OBJC_PROPERTY(fixed, "R,C,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  // Only these three containers get an element class. arr, set and dict have no entry, so the
  // tests can compare them with their typed counterparts.
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    ns::Value item = objc::classValue(Item::objcClass());
    return ns::Value::dict({{"items", item}, {"itemSet", item}, {"itemDict", item}});
  });
}

OBJC_IMPLEMENT(Mapped) {
  OBJC_PROPERTY(a, "C,N");
  OBJC_PROPERTY(b, "C,N");
  OBJC_PROPERTY(c, "C,N");
  OBJC_PROPERTY(d, "C,N");
  OBJC_PROPERTY(e, "C,N");
  OBJC_PROPERTY(f, "C,N");
  OBJC_PROPERTY(g, "C,N");
  OBJC_PROPERTY(h, "C,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  // Each entry is a different form of mapping: a dotted path, a list of alternatives, an empty
  // key, a value that is no string, one key shared by two properties, a list with nothing usable
  // and a name that matches no property. h has no entry and so keeps its own name as key.
  b.classMethod("modelCustomPropertyMapper", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict({
        {"a", "x.y"},
        {"b", ns::Value::array({"", "p.q", "plain"})},
        {"c", ""},
        {"d", 5},
        {"e", "shared"},
        {"f", "shared"},
        {"g", ns::Value::array({"", 3})},
        {"nosuch", "z"},
    });
  });
}

OBJC_IMPLEMENT(Black) {
  OBJC_PROPERTY(keep, "C,N");
  OBJC_PROPERTY(secret, "C,N");
  // The signature reads: returns an object, 16 bytes of arguments, self at 0 and the selector at
  // 8. Hooks that take a dictionary add an object at 16 and grow to 24.
  b.classMethod("modelPropertyBlacklist", "@16@0:8",
                [](objc::Class&, objc::Args) { return names({"secret"}); });
}

OBJC_IMPLEMENT(White) {
  OBJC_PROPERTY(keep, "C,N");
  OBJC_PROPERTY(other, "C,N");
  b.classMethod("modelPropertyWhitelist", "@16@0:8", [](objc::Class&, objc::Args) {
    // "absent" matches no property and must add nothing, while other is dropped because it is not
    // listed.
    return names({"keep", "absent"});
  });
}

// An empty white list is not the same as having none: it lets no property through, so keep is not
// mapped.
OBJC_IMPLEMENT(WhiteEmpty) {
  OBJC_PROPERTY(keep, "C,N");
  b.classMethod("modelPropertyWhitelist", "@16@0:8",
                [](objc::Class&, objc::Args) { return ns::Value::array(); });
}

OBJC_IMPLEMENT(Generic) {
  OBJC_OBJECT_PROPERTY(byName, NSArray, "&,N");
  OBJC_OBJECT_PROPERTY(missing, NSArray, "&,N");
  OBJC_OBJECT_PROPERTY(byClass, NSArray, "&,N");
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    // A string is resolved by class name and a class value is used directly; the unknown name
    // leaves the property without an element class.
    return ns::Value::dict({{"byName", "Item"},
                            {"missing", "NoSuchModelClass"},
                            {"byClass", objc::classValue(Item::objcClass())}});
  });
}

OBJC_IMPLEMENT(Base) {
  OBJC_PROPERTY(name, "C,N");
  OBJC_PROPERTY(title, "C,N");
}

OBJC_IMPLEMENT(Derived) {
  // Base already has name as a string. The meta must hold one entry for the name, with this
  // integer type.
  OBJC_PROPERTY(name, "N");
}

OBJC_IMPLEMENT(Root) {
  OBJC_PROPERTY(ov_orgData, "C,N");
}

OBJC_IMPLEMENT(RootOnly) {}

OBJC_IMPLEMENT(Shape) {
  OBJC_PROPERTY(kind, "C,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  b.classMethod("modelCustomClassForDictionary:", "#24@0:8@16", [](objc::Class&, objc::Args args) {
    // Circle inherits this hook, so a dictionary of kind "circle" gives Circle again when mapping
    // starts from Circle itself.
    if (!args.empty() && args[0]["kind"].string() == "circle")
      return objc::classValue(Circle::objcClass());
    // Nil means no other class, so a dictionary of kind "square" still becomes a Shape.
    return ns::Value();
  });
}

OBJC_IMPLEMENT(Circle) {
  OBJC_PROPERTY(radius, "N");
}

OBJC_IMPLEMENT(Holder) {
  OBJC_PROPERTY(shape, "&,N");
  OBJC_OBJECT_PROPERTY(shapes, NSArray, "&,N");
  OBJC_PROPERTY(accepted, "N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict({{"shapes", objc::classValue(Shape::objcClass())}});
  });
  // The returned BOOL decides the mapping. Without a "reject" entry it is YES, so ordinary
  // dictionaries pass.
  b.method("modelCustomTransformFromDictionary:", "B24@0:8@16",
           [](Holder&, objc::Args args) { return ns::Value(!args[0]["reject"].boolValue()); });
  b.method("modelCustomTransformToDictionary:", "B24@0:8@16", [](Holder& self, objc::Args args) {
    // The output dictionary comes in a box so that the hook can edit it in place.
    auto box = args[0].objectAs<OVDictionaryBox>();
    box->dict.set("extra", "added");
    // The entry is added before the answer is given, so with accepted false the edited dictionary
    // is still discarded.
    return ns::Value(self.accepted);
  });
}

OBJC_IMPLEMENT(Hashed) {
  OBJC_PROPERTY(n, "N");
  OBJC_PROPERTY(s, "C,N");
}

OBJC_IMPLEMENT(ConstHash) {
  OBJC_PROPERTY(n, "N");
  OBJC_PROPERTY(s, "C,N");
}

}  // namespace mf
