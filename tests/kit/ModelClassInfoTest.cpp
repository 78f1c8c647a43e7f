/*
 * Checks how runtime class data is turned into cached description objects. An encoding string
 * becomes a number whose low byte is the kind and whose higher bits are qualifiers or property
 * attributes, and the property, ivar and method infos build on that. A class info links to its
 * superclass's info, and asking for the same class again returns the same object. Because of that
 * cache, members added to a class later show up only after its info is marked and requested again.
 */
#include <gtest/gtest.h>

#include "kit/OVClassInfo.h"
#include "platform/objc/ClassBuilder.h"
#include "tests/kit/ModelFixtures.h"

namespace {

TEST(ModelClassInfoTest, TypeOfEncoding) {
  // Qualifiers add bits above the low byte: "r@?" is 0x100 + 17 = 0x111, and the five in "nNoORq"
  // sum to 0x3E00, with 9 added for q. "@?" means a block only when nothing follows, so "@?x" is a
  // plain object. Null, empty and unknown encodings give 0.
  struct {
    const char* encoding;
    uint64_t type;
  } cases[] = {
      {nullptr, 0},
      {"", 0},
      {"r", 0x100},
      {"r@?", 0x111},
      {"@?", 17},
      {"@", 14},
      {"@\"NSString\"", 14},
      {"@?x", 14},
      {"{CGPoint=dd}", 19},
      {"[10i]", 22},
      {"l", 7},
      {"L", 8},
      {"v", 1},
      {"B", 2},
      {"c", 3},
      {"C", 4},
      {"s", 5},
      {"S", 6},
      {"i", 7},
      {"I", 8},
      {"q", 9},
      {"Q", 10},
      {"f", 11},
      {"d", 12},
      {"D", 13},
      {"#", 15},
      {":", 16},
      {"^v", 18},
      {"(u=ic)", 20},
      {"*", 21},
      {"x", 0},
      {"Vv", 0x4001},
      {"nNoORq", 0x3E09},
  };
  for (auto& c : cases)
    EXPECT_EQ(OVTypeOfEncoding(c.encoding), c.type) << (c.encoding ? c.encoding : "null");
}

TEST(ModelClassInfoTest, PropertyInfoFromAttributes) {
  objc::Class* cls = objc::defineClass("InfoProbe", objc::foundation().NSObject, nullptr);
  cls->addProperty("name", "T@\"NSString\",R,C,N,V_name");
  cls->addProperty("anything", "T@,&,N,V_anything");
  cls->addProperty("handler", "T@?,C,N");
  cls->addProperty("tagged", "T@\"NSString<NSCopying>\",&");
  cls->addProperty("URL", "T@\"NSURL\",W,D");
  cls->addProperty("on", "TB,N,GisOn,SsetSwitch:");
  auto info = OVClassInfo::classInfoWithClass(cls);
  ASSERT_NE(info, nullptr);
  auto props = info->propertyInfos();
  ASSERT_NE(props, nullptr);
  // Throws when a name is absent, so a property that was not collected fails the test at once.
  auto at = [&](const char* n) { return props->at(n); };

  auto name = at("name");
  // The low byte 0x0E is 14, an object. 0xB0000 is three separate bits, one each for R, C and N in
  // the attribute text.
  EXPECT_EQ(name->type(), 0xB000Eu);
  EXPECT_EQ(name->cls(), objc::foundation().NSString);
  EXPECT_EQ(name->getter(), "name");
  EXPECT_EQ(name->setter(), "setName:");  // although the class has no such setter
  EXPECT_EQ(name->ivarName(), "_name");
  EXPECT_EQ(name->typeEncoding(), "@\"NSString\"");

  EXPECT_EQ(at("anything")->type() & OVEncodingTypeMask, OVEncodingTypeObject);
  // A bare "@" names no class, so the kind is object but the class is null. Code that uses cls()
  // must allow for that.
  EXPECT_EQ(at("anything")->cls(), nullptr);
  EXPECT_EQ(at("handler")->type() & OVEncodingTypeMask, OVEncodingTypeBlock);
  EXPECT_EQ(at("handler")->cls(), nullptr);
  // Without a V part there is no backing ivar, which is reported as no value and not as an empty
  // name.
  EXPECT_FALSE(at("handler")->ivarName().has_value());
  EXPECT_EQ(at("tagged")->cls(), nullptr);  // a protocol list finds no class
  // Only the first letter is raised to make a setter name, so a name already in capitals stays as
  // it is.
  EXPECT_EQ(at("URL")->setter(), "setURL:");
  EXPECT_EQ(at("URL")->type(),
            OVEncodingTypeObject | OVEncodingTypePropertyWeak | OVEncodingTypePropertyDynamic);
  auto on = at("on");
  // G and S replace the derived names, and each also sets its own flag in the type.
  EXPECT_EQ(on->getter(), "isOn");
  EXPECT_EQ(on->setter(), "setSwitch:");
  EXPECT_EQ(on->type(), OVEncodingTypeBool | OVEncodingTypePropertyNonatomic |
                            OVEncodingTypePropertyCustomGetter |
                            OVEncodingTypePropertyCustomSetter);
  // A null runtime handle gives a null info, so callers test the result and need not check the
  // handle first.
  EXPECT_EQ(OVClassPropertyInfo::initWithProperty(nullptr), nullptr);
  EXPECT_EQ(OVClassIvarInfo::initWithIvar(nullptr), nullptr);
  EXPECT_EQ(OVClassMethodInfo::initWithMethod(nullptr), nullptr);
}

TEST(ModelClassInfoTest, ClassInfoCacheChainAndMetaclasses) {
  EXPECT_EQ(OVClassInfo::classInfoWithClass(nullptr), nullptr);
  EXPECT_EQ(OVClassInfo::classInfoWithClassName("NoSuchClassAnywhere"), nullptr);

  auto derived = OVClassInfo::classInfoWithClass(mf::Derived::objcClass());
  ASSERT_NE(derived, nullptr);
  // The same pointer comes back, so infos can be compared by address, whether requested by class
  // or by name.
  EXPECT_EQ(OVClassInfo::classInfoWithClass(mf::Derived::objcClass()), derived);
  EXPECT_EQ(OVClassInfo::classInfoWithClassName("Derived"), derived);
  EXPECT_EQ(derived->name(), "Derived");
  EXPECT_FALSE(derived->isMeta());
  // A class's isa is its metaclass, where class-level members live.
  EXPECT_EQ(derived->metaCls(), mf::Derived::objcClass()->isa());
  EXPECT_EQ(derived->superCls(), mf::Base::objcClass());
  // Building one info built and cached its ancestors'.
  ASSERT_NE(derived->superClassInfo(), nullptr);
  EXPECT_EQ(derived->superClassInfo(), OVClassInfo::classInfoWithClass(mf::Base::objcClass()));
  auto root = derived->superClassInfo()->superClassInfo();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->cls(), objc::foundation().NSObject);
  // NSObject ends the chain: a walk up the superclasses stops on this null.
  EXPECT_EQ(root->superClassInfo(), nullptr);
  EXPECT_EQ(root->superCls(), nullptr);

  // Own members only.
  ASSERT_NE(derived->propertyInfos(), nullptr);
  // Inherited properties are not merged in. To see them, walk up through superClassInfo().
  EXPECT_EQ(derived->propertyInfos()->size(), 1u);
  EXPECT_EQ(derived->propertyInfos()->at("name")->type() & OVEncodingTypeMask, OVEncodingTypeInt64);

  auto meta = OVClassInfo::classInfoWithClass(mf::Derived::objcClass()->isa());
  ASSERT_NE(meta, nullptr);
  EXPECT_NE(meta, derived);
  EXPECT_TRUE(meta->isMeta());
  // The step to a metaclass is taken once only; a metaclass's own info doesn't lead to another.
  EXPECT_EQ(meta->metaCls(), nullptr);
  EXPECT_EQ(meta->propertyInfos(), nullptr);

  // No properties: nil, not empty.
  EXPECT_EQ(OVClassInfo::classInfoWithClass(mf::RootOnly::objcClass())->propertyInfos(), nullptr);
}

TEST(ModelClassInfoTest, IvarAndMethodInfos) {
  auto info = OVClassInfo::classInfoWithClass(mf::Item::objcClass());
  auto ivars = info->ivarInfos();
  ASSERT_NE(ivars, nullptr);
  auto count = ivars->at("_count");
  mf::Item probe;
  // The expected offset is measured on a real object, as the distance from its start to the field,
  // so it holds for whatever layout the platform gives.
  EXPECT_EQ(count->offset(),
            reinterpret_cast<char*>(&probe.count) - reinterpret_cast<char*>(&probe));
  EXPECT_EQ(count->typeEncoding(), "i");
  EXPECT_EQ(count->type(), OVEncodingTypeInt32);

  auto methods = info->methodInfos();
  ASSERT_NE(methods, nullptr);
  auto setter = methods->at("setCount:");
  EXPECT_EQ(setter->sel(), objc::sel_registerName("setCount:"));
  // The digits are frame positions: the object at 0, the selector at 8, the int at 16, and 16 + 4
  // = 20 in total. The split encodings below drop them and list the object and selector ahead of
  // the declared argument.
  EXPECT_EQ(setter->typeEncoding(), "v20@0:8i16");
  EXPECT_EQ(setter->returnTypeEncoding(), "v");
  EXPECT_EQ(setter->argumentTypeEncodings(), (std::vector<std::string>{"@", ":", "i"}));
  ASSERT_NE(setter->imp(), nullptr);
  // Calls the stored implementation directly with one boxed argument, which shows that it is the
  // working setter and not just a non-null entry.
  mf::Item item;
  ns::Value seven(7);
  (*setter->imp())(item, objc::Args(&seven, 1));
  EXPECT_EQ(item.count, 7);
  EXPECT_EQ(methods->at("name")->argumentTypeEncodings(), (std::vector<std::string>{"@", ":"}));
}

TEST(ModelClassInfoTest, MarkedInfoRebuildsOnNextRequest) {
  objc::Class* cls = objc::defineClass("GrowingClass", objc::foundation().NSObject, nullptr);
  // Caches the info while the class still has no methods, so the method added next is missing from
  // it.
  auto info = OVClassInfo::classInfoWithClass(cls);
  EXPECT_EQ(info->methodInfos(), nullptr);
  cls->addMethod(objc::sel_registerName("later"), "v16@0:8",
                 [](objc::Object&, objc::Args) { return ns::Value(); });
  EXPECT_EQ(OVClassInfo::classInfoWithClass(cls)->methodInfos(), nullptr);  // not marked yet
  info->setNeedUpdate();
  // Marking only sets a flag; the old contents stay until the next request does the rebuild.
  EXPECT_TRUE(info->needUpdate());
  auto again = OVClassInfo::classInfoWithClass(cls);
  // The rebuild happens inside the same object, so code that already holds the info sees the new
  // method too, and the flag is cleared.
  EXPECT_EQ(again, info);
  EXPECT_FALSE(info->needUpdate());
  ASSERT_NE(info->methodInfos(), nullptr);
  EXPECT_EQ(info->methodInfos()->count("later"), 1u);
}

}  // namespace
