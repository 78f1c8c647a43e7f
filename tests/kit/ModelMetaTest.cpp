/*
 * Checks the mapping tables that OVModelMeta derives from a class: which properties take part, the
 * key, path or key list each one answers to, and the kind and hook flags recorded for it. The
 * tests ask metaWithClass for a fixture's meta and inspect its fields directly, using metaNamed
 * and metaNames to find properties regardless of their order. Expected counts follow from the
 * registrations in ModelFixtures.cpp and must change with them. The last test defines its own
 * class, since it needs one whose meta has not been requested before.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "kit/OVModelMeta.h"
#include "platform/objc/ClassBuilder.h"
#include "tests/kit/ModelFixtures.h"

namespace {

// The result points into the meta and is not owned by the caller, so keep the meta alive while
// using it. A name that takes no part gives null, which many callers below dereference unchecked.
const OVModelPropertyMeta* metaNamed(const OVModelMeta& meta, const std::string& name) {
  for (const auto& pm : meta._allPropertyMetas)
    if (pm->_name == name)
      return pm.get();
  return nullptr;
}

// cls must not be null, because metaWithClass answers null for it and the result is dereferenced
// here.
std::set<std::string> metaNames(objc::Class* cls) {
  std::set<std::string> names;
  for (const auto& pm : OVModelMeta::metaWithClass(cls)->_allPropertyMetas)
    names.insert(pm->_name);
  return names;
}

TEST(ModelMetaTest, CacheAndRootClassProperties) {
  EXPECT_EQ(OVModelMeta::metaWithClass(nullptr), nullptr);
  auto meta = OVModelMeta::metaWithClass(mf::Item::objcClass());
  // Compares pointers: a second request returns the cached meta and not an equal new one.
  EXPECT_EQ(OVModelMeta::metaWithClass(mf::Item::objcClass()), meta);
  // name, count and ov_orgData.
  EXPECT_EQ(meta->_keyMappedCount, 3u);

  // Only the root class's own properties: nothing takes part.
  for (objc::Class* cls : {mf::RootOnly::objcClass(), objc::foundation().NSObject}) {
    auto m = OVModelMeta::metaWithClass(cls);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->_keyMappedCount, 0u) << cls->name();
    EXPECT_FALSE(m->hasMapper());
    EXPECT_TRUE(m->_allPropertyMetas.empty());
  }
}

TEST(ModelMetaTest, BlackAndWhiteLists) {
  // secret is on the black list; for White, other is missing from the white list and the unknown
  // "absent" creates nothing.
  EXPECT_EQ(metaNames(mf::Black::objcClass()), (std::set<std::string>{"keep"}));
  EXPECT_EQ(metaNames(mf::White::objcClass()), (std::set<std::string>{"keep"}));
  auto empty = OVModelMeta::metaWithClass(mf::WhiteEmpty::objcClass());
  EXPECT_EQ(empty->_keyMappedCount, 0u);
  EXPECT_FALSE(empty->hasMapper());
}

TEST(ModelMetaTest, CustomKeyMappings) {
  auto meta = OVModelMeta::metaWithClass(mf::Mapped::objcClass());
  ASSERT_NE(meta, nullptr);
  // a to h and ov_orgData make nine. c, d and g are counted although no key leads to them.
  EXPECT_EQ(meta->_keyMappedCount, 9u);  // unmapped properties stay

  auto a = metaNamed(*meta, "a");
  EXPECT_EQ(a->_mappedToKey, "x.y");
  EXPECT_EQ(a->_mappedToKeyPath, (std::vector<std::string>{"x", "y"}));
  // A dotted path is filed under its full text as well, which is how a literal "x.y" entry finds
  // the property.
  EXPECT_EQ(meta->headForKey("x.y"), a);
  ASSERT_EQ(meta->_keyPathPropertyMetas.size(), 1u);
  EXPECT_EQ(meta->_keyPathPropertyMetas[0].get(), a);

  // ["", "p.q", "plain"]: the empty entry is skipped, the first kept one leads.
  auto b = metaNamed(*meta, "b");
  EXPECT_EQ(b->_mappedToKey, "p.q");
  EXPECT_EQ(b->_mappedToKeyPath, (std::vector<std::string>{"p", "q"}));
  ASSERT_TRUE(b->_mappedToKeyArray.has_value());
  // Each alternative is kept as a split path, and a plain key as a path of one part.
  EXPECT_EQ(*b->_mappedToKeyArray, (std::vector<std::vector<std::string>>{{"p", "q"}, {"plain"}}));
  ASSERT_EQ(meta->_multiKeysPropertyMetas.size(), 1u);
  EXPECT_EQ(meta->_multiKeysPropertyMetas[0].get(), b);
  EXPECT_EQ(meta->headForKey("p.q"), nullptr);  // stored under the array itself
  // headForKey takes text and cannot find an array key, so the mapper's entries are searched one
  // by one.
  bool underArray = false;
  for (const auto& entry : meta->_mapper)
    underArray |= entry.key.isArray() && entry.head.get() == b;
  EXPECT_TRUE(underArray);

  // An empty key, a number, an array without usable keys: no key at all, not
  // even the property's own name.
  for (const char* name : {"c", "d", "g"}) {
    auto pm = metaNamed(*meta, name);
    ASSERT_NE(pm, nullptr) << name;
    EXPECT_FALSE(pm->_mappedToKey.has_value()) << name;
    EXPECT_EQ(meta->headForKey(name), nullptr) << name;
  }

  // Two properties on one key form a chain; the later processed one leads.
  auto head = meta->headForKey("shared");
  ASSERT_NE(head, nullptr);
  // f leads and e follows, so a lookup of "shared" has to walk _next to reach both properties.
  EXPECT_EQ(head->_name, "f");
  ASSERT_NE(head->_next, nullptr);
  EXPECT_EQ(head->_next->_name, "e");
  EXPECT_EQ(head->_next->_next, nullptr);

  EXPECT_EQ(metaNamed(*meta, "h")->_mappedToKey, "h");
  EXPECT_EQ(meta->headForKey("h"), metaNamed(*meta, "h"));
}

TEST(ModelMetaTest, GenericClassesAndRedeclaredProperties) {
  auto meta = OVModelMeta::metaWithClass(mf::Generic::objcClass());
  EXPECT_EQ(metaNamed(*meta, "byName")->_genericCls, mf::Item::objcClass());
  // An unknown class name is tolerated: the property stays mapped, just without an element class.
  EXPECT_EQ(metaNamed(*meta, "missing")->_genericCls, nullptr);
  EXPECT_EQ(metaNamed(*meta, "byClass")->_genericCls, mf::Item::objcClass());

  auto derived = OVModelMeta::metaWithClass(mf::Derived::objcClass());
  // name and title. name is declared by Derived and by Base but counted once, with the subclass's
  // integer type.
  EXPECT_EQ(derived->_keyMappedCount, 2u);
  auto name = metaNamed(*derived, "name");
  EXPECT_EQ(name->kind(), OVEncodingTypeInt64);
  EXPECT_TRUE(name->_isCNumber);
  EXPECT_EQ(metaNamed(*derived, "title")->_nsType, OVEncodingTypeNSString);
}

TEST(ModelMetaTest, PropertyKindsSelectorsAndCompatibility) {
  auto meta = OVModelMeta::metaWithClass(mf::All::objcClass());
  // An nsType of 0 means that the property has none of the listed Foundation classes, as for C
  // numbers, id and custom models. The kvc column is false for long double, selectors, raw
  // pointers and the read-only property.
  struct {
    const char* name;
    uint64_t nsType;
    bool isCNumber;
    bool kvc;
  } cases[] = {
      {"b", 0, true, true},
      {"u64", 0, true, true},
      {"ld", 0, true, false},
      {"str", OVEncodingTypeNSString, false, true},
      {"mstr", OVEncodingTypeNSMutableString, false, true},
      {"num", OVEncodingTypeNSNumber, false, true},
      {"dec", OVEncodingTypeNSDecimalNumber, false, true},
      {"val", OVEncodingTypeNSValue, false, true},
      {"url", OVEncodingTypeNSURL, false, true},
      {"mset", OVEncodingTypeNSMutableSet, false, true},
      {"any", 0, false, true},
      {"item", 0, false, true},
      {"cls", 0, false, true},
      {"sel", 0, false, false},
      {"block", 0, false, true},
      {"ptr", 0, false, false},
      {"point", 0, false, true},
      {"fixed", OVEncodingTypeNSString, false, false},
  };
  for (auto& c : cases) {
    auto pm = metaNamed(*meta, c.name);
    ASSERT_NE(pm, nullptr) << c.name;
    EXPECT_EQ(pm->_nsType, c.nsType) << c.name;
    EXPECT_EQ(pm->_isCNumber, c.isCNumber) << c.name;
    EXPECT_EQ(pm->_isKVCCompatible, c.kvc) << c.name;
  }
  // A read-only property answers only its getter.
  auto fixed = metaNamed(*meta, "fixed");
  EXPECT_NE(fixed->_getter, nullptr);
  EXPECT_EQ(fixed->_setter, nullptr);
  // point qualifies through its "{CGPoint=dd}" encoding, the reason for spelling it out in the
  // fixture.
  EXPECT_TRUE(metaNamed(*meta, "point")->_isStructAvailableForKeyedArchiver);
  EXPECT_EQ(metaNamed(*meta, "item")->_cls, mf::Item::objcClass());
  EXPECT_EQ(metaNamed(*meta, "items")->_genericCls, mf::Item::objcClass());

  // Hook flags, on the class and on its property metas.
  auto shape = OVModelMeta::metaWithClass(mf::Shape::objcClass());
  EXPECT_TRUE(shape->_hasCustomClassFromDictionary);
  auto holder = OVModelMeta::metaWithClass(mf::Holder::objcClass());
  EXPECT_TRUE(holder->_hasCustomTransformFromDictionary);
  EXPECT_TRUE(holder->_hasCustomTransformToDictionary);
  EXPECT_FALSE(holder->_hasCustomClassFromDictionary);
  // The flag on a property describes the class of its value or, for shapes, of its elements. It
  // can therefore be set while Holder, having no such hook, has it false.
  EXPECT_TRUE(metaNamed(*holder, "shape")->_hasCustomClassFromDictionary);
  EXPECT_TRUE(metaNamed(*holder, "shapes")->_hasCustomClassFromDictionary);
  EXPECT_FALSE(metaNamed(*meta, "item")->_hasCustomClassFromDictionary);
}

TEST(ModelMetaTest, FoundationKindsInTestOrder) {
  const auto& f = objc::foundation();
  // Subclasses stand before their superclasses. NSMutableString is also an NSString, so a test for
  // NSString made first would answer 1 instead of 2; NSDecimalNumber, NSNumber and NSValue depend
  // on order in the same way.
  struct {
    objc::Class* cls;
    uint64_t type;
  } cases[] = {
      {f.NSMutableString, 2},
      {f.NSString, 1},
      {f.NSDecimalNumber, 5},
      {f.NSNumber, 4},
      {f.NSValue, 3},
      {f.NSMutableData, 7},
      {f.NSData, 6},
      {f.NSDate, 8},
      {f.NSURL, 9},
      {f.NSMutableArray, 11},
      {f.NSArray, 10},
      {f.NSMutableDictionary, 13},
      {f.NSDictionary, 12},
      {f.NSMutableSet, 15},
      {f.NSSet, 14},
      {f.NSNull, 0},
      {f.NSAttributedString, 0},
      {f.NSObject, 0},
      {mf::Item::objcClass(), 0},
      {nullptr, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(OVClassGetNSType(c.cls), c.type) << (c.cls ? c.cls->name() : "Nil");
}

TEST(ModelMetaTest, ConcurrentFirstRequestsAllGetUsableMetas) {
  // A class nobody asked about yet: threads race to build its infos and meta.
  objc::Class* cls = objc::defineClass("RacedModel", objc::foundation().NSObject, nullptr);
  // The attribute string is written by hand here: an NSString object, copied and nonatomic.
  cls->addProperty("title", "T@\"NSString\",C,N");
  cls->addMethod(objc::sel_registerName("title"), "@16@0:8",
                 [](objc::Object&, objc::Args) { return ns::Value("t"); });
  // Sized before any thread starts, so each thread writes its own slot and the vector needs no
  // lock.
  std::vector<std::shared_ptr<const OVModelMeta>> metas(8);
  std::vector<std::thread> threads;
  // i is captured by value because the loop changes it while earlier threads may still be running.
  for (size_t i = 0; i < metas.size(); ++i)
    threads.emplace_back([&, i] { metas[i] = OVModelMeta::metaWithClass(cls); });
  // All threads must have finished before the slots are read below.
  for (auto& t : threads)
    t.join();
  // Each racer's meta is checked for completeness; whether they all received the same one is not
  // asserted.
  for (const auto& m : metas) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->_keyMappedCount, 1u);
    EXPECT_EQ(m->headForKey("title")->_name, "title");
  }
  // Once the race is over, repeated requests must agree on one cached meta.
  EXPECT_EQ(OVModelMeta::metaWithClass(cls), OVModelMeta::metaWithClass(cls));
}

}  // namespace
