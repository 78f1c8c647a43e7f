/*
 * Checks the mapping between dictionaries or JSON and model objects in both directions, along with
 * copying, archiving, hashing, equality and collections of models. Most tests build a dictionary,
 * map it onto a fixture and compare single properties, often presetting a value first so that
 * "unchanged" can be told from "cleared". The json, pretty and allFrom helpers parse input, render
 * the text expected in ov_orgData and fill an All. The only process-wide setting changed is the
 * default time zone, which the output test sets and resets itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/Additions/ObjectAdditions.h"
#include "kit/OVModel.h"
#include "kit/OfficialAccountArticleListModel.h"
#include "kit/OfficialAccountArticleModel.h"
#include "kit/OfficialAccountModel.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/TimeZone.h"
#include "platform/objc/ClassBuilder.h"
#include "tests/kit/ModelFixtures.h"

namespace {

// A parse failure is recorded but does not stop the test; the caller gets a nil value and goes on.
ns::Value json(const std::string& text) {
  auto v = ns::JSON::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : ns::Value();
}

// The result is dereferenced unchecked, so pass only values that have a JSON representation.
std::string pretty(const ns::Value& v) {
  return *ov::obj::JSONRepresentation(v);
}

// The mapper's answer is ignored, so the object comes back even when no entry matched or fitted.
std::shared_ptr<mf::All> allFrom(const ns::Value& dict) {
  auto all = std::make_shared<mf::All>();
  modelSetWithDictionary(*all, dict);
  return all;
}

TEST(ModelMappingTest, OfficialAccountReplyBuildsThreeLevels) {
  const std::string reply = R"({
    "articleList": [
      {"bundleId": "b1", "updateTime": "2015-09-04", "status": "1",
       "articles": [{"imgUrl": "http://i/1.png", "articleTitle": "第一篇", "bundleId": "b1",
                     "updateTime": "t", "articleUrl": "http://a/1"},
                    {"articleTitle": "Two"}]},
      {"bundleId": "b2", "articles": []}
    ],
    "name": "School"})";
  // The parsed dictionary serves both as one of the inputs and as the source of the expected
  // texts.
  ns::Value dict = json(reply);
  // From text, from data and from the dictionary alike.
  for (const ns::Value& input : {ns::Value(reply), ns::Value::data(reply), dict}) {
    auto account = modelWithJSON<OfficialAccountModel>(input);
    ASSERT_NE(account, nullptr);
    // The stored text is rendered from the parsed dictionary rather than copied from the reply, so
    // all three inputs give the same string whatever their spacing.
    EXPECT_EQ(account->ov_orgData, pretty(dict));
    ASSERT_EQ(account->articleList.count(), 2u);
    auto list = account->articleList.at(0).objectAs<OfficialAccountArticleListModel>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->bundleId, "b1");
    EXPECT_EQ(list->status, "1");
    // Each nested model keeps the text of its own dictionary, not that of the whole reply.
    EXPECT_EQ(list->ov_orgData, pretty(dict["articleList"].at(0)));
    ASSERT_EQ(list->articles.count(), 2u);
    auto article = list->articles.at(0).objectAs<OfficialAccountArticleModel>();
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->articleTitle, "第一篇");
    EXPECT_EQ(article->articleUrl, "http://a/1");
    EXPECT_EQ(article->ov_orgData, pretty(dict["articleList"].at(0)["articles"].at(0)));
    auto second = account->articleList.at(1).objectAs<OfficialAccountArticleListModel>();
    EXPECT_EQ(second->articles.count(), 0u);
  }
  // "[1]" parses but holds no dictionary, and "{broken" does not parse; both must end in a null
  // model, as must nil, NSNull, a number and an array.
  for (const ns::Value& bad : {ns::Value(), ns::Value::null(), ns::Value("[1]"),
                               ns::Value("{broken"), ns::Value(3), ns::Value::array()})
    EXPECT_EQ(modelWithJSON<OfficialAccountModel>(bad), nullptr) << bad.description();
}

TEST(ModelMappingTest, OrgDataIsStoredFirst) {
  // The entry of the same name wins over the stored text.
  auto item = modelWithDictionary<mf::Item>(ns::Value::dict({{"ov_orgData", "mine"}}));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ov_orgData, "mine");

  // A class mapping nothing answers NO but keeps the text.
  mf::RootOnly root;
  // RootOnly has ov_orgData from Root, yet its meta maps no property, so "a" finds no taker.
  ns::Value dict = ns::Value::dict({{"a", 1}});
  EXPECT_FALSE(modelSetWithDictionary(root, dict));
  EXPECT_EQ(root.ov_orgData, pretty(dict));
  // The factory turns the mapper's NO into a null pointer, although the same input did store text
  // in the object above.
  EXPECT_EQ(modelWithDictionary<mf::RootOnly>(dict), nullptr);
  // An array is refused outright because the mapper needs a dictionary.
  EXPECT_FALSE(modelSetWithDictionary(root, ns::Value::array()));
}

TEST(ModelMappingTest, NumbersFromTexts) {
  // Each value goes to a bool and to an int32_t, since one text can matter differently to the two:
  // "3.9" is true and 3. "1e5" gives 1 and not 100000, and " -12x" gives -12, so leading space and
  // trailing letters are tolerated.
  struct {
    ns::Value value;
    bool b;
    int32_t i32;
  } cases[] = {
      {"true", true, 1},         {"Yes", true, 1},           {"TRUE", true, 1},
      {"no", false, 0},          {"null", false, 0},         {"<null>", false, 0},
      {"(NULL)", false, 0},      {"3.9", true, 3},           {"1e5", true, 1},
      {"abc", false, 0},         {" -12x", true, -12},       {ns::Value::null(), false, 0},
      {ns::Value(7.8), true, 7}, {ns::Value(true), true, 1}, {"nan.", false, 0},
  };
  for (auto& c : cases) {
    auto all = std::make_shared<mf::All>();
    // Both properties start with something other than the expected value, so a skipped assignment
    // fails the test even where false and 0 are expected.
    all->b = !c.b;
    all->i32 = 99;
    modelSetWithDictionary(*all, ns::Value::dict({{"b", c.value}, {"i32", c.value}}));
    EXPECT_EQ(all->b, c.b) << c.value.description();
    EXPECT_EQ(all->i32, c.i32) << c.value.description();
  }

  // Widths, and text that is no number for NSNumber properties.
  auto all = allFrom(json(R"({"i8": 300, "u8": -1, "i16": "70000", "u16": 65537,
      "u32": 4294967297, "i64": "9223372036854775807", "u64": 18446744073709551615,
      "f": "1.5", "d": "0.25", "ld": 2, "num": "null"})"));
  // Numbers too wide for the property keep their low bits: 300 - 256 = 44.
  EXPECT_EQ(all->i8, static_cast<int8_t>(300));
  // -1 has all bits set, which an unsigned byte reads as 255.
  EXPECT_EQ(all->u8, 255);
  // Text wraps like a number does: 70000 - 65536 = 4464.
  EXPECT_EQ(all->i16, static_cast<int16_t>(70000));
  EXPECT_EQ(all->u16, 1);
  // 4294967297 is 2^32 + 1, so the low 32 bits leave 1.
  EXPECT_EQ(all->u32, 1u);
  EXPECT_EQ(all->i64, INT64_MAX);
  // 2^64 - 1 fits neither a signed 64-bit integer nor a double exactly, so it must stay unsigned
  // from the parser to the property.
  EXPECT_EQ(all->u64, UINT64_MAX);
  EXPECT_EQ(all->f, 1.5f);
  EXPECT_EQ(all->d, 0.25);
  EXPECT_EQ(all->ld, 2.0L);
  // "null" counts as 0 for a C number but as no object for an NSNumber property.
  EXPECT_TRUE(all->num.isNil());
  // 'q' is the encoding of a 64-bit signed integer: whole-number text does not become a double.
  EXPECT_EQ(allFrom(ns::Value::dict({{"num", "12"}}))->num.objCType(), 'q');

  // Decimal numbers give 64-bit properties the integer of their text.
  all = allFrom(ns::Value::dict({{"dec", "123456789012345678.9"}}));
  ASSERT_NE(all->dec.objectAs<objc::DecimalNumber>(), nullptr);
  all = allFrom(ns::Value::dict({{"i64", all->dec}, {"d", all->dec}, {"b", all->dec}}));
  // The value is above 2^53, where neighbouring doubles near 1.2e17 lie 16 apart; an exact match
  // shows that the integer was not taken through a double.
  EXPECT_EQ(all->i64, 123456789012345678);
  // A double cannot hold all the digits, hence a tolerance instead of equality.
  EXPECT_NEAR(all->d, 1.2345678901234568e17, 1e3);
  EXPECT_TRUE(all->b);
  EXPECT_EQ(allFrom(ns::Value::dict({{"dec", "x1"}}))->dec.isNil(), true);
  EXPECT_EQ(
      allFrom(ns::Value::dict({{"dec", 2.5}}))->dec.objectAs<objc::DecimalNumber>()->stringValue(),
      "2.5");
}

// Texts without a zone are read as UTC. 2014-01-20 starts at 1390176000, and 12:24:48 adds 44688
// seconds to give 1390220688. With +0800 the instant is 28800 seconds earlier, 1390191888.
TEST(ModelMappingTest, DatesFromTexts) {
  struct {
    const char* text;
    double date;  // NAN: none
  } cases[] = {
      {"2014-01-20", 1390176000},
      {"2014-01-20 12:24:48", 1390220688},
      {"2014-01-20T12:24:48", 1390220688},
      {"2014-01-20T12:24:48Z", 1390220688},
      {"2014-01-20T12:24:48+0800", 1390191888},
      {"2014-01-20T12:24:48+08:00", 1390191888},
      {"Fri Sep 04 00:12:21 +0800 2015", 1441296741},
      {"2014-01-20T12:24:48.000+08:00:00", NAN},  // 33 characters
      {"2014-1-20", NAN},
      {"not a date", NAN},
  };
  for (auto& c : cases) {
    auto all = allFrom(ns::Value::dict({{"date", c.text}}));
    // NAN equals nothing, itself included, so the "no date" marker needs isnan and not a
    // comparison.
    if (std::isnan(c.date)) {
      EXPECT_TRUE(all->date.isNil()) << c.text;
    } else {
      // Fatal, so that dateValue is not read from a value that is no date.
      ASSERT_TRUE(all->date.isDate()) << c.text;
      EXPECT_EQ(all->date.dateValue(), c.date) << c.text;
    }
  }
}

TEST(ModelMappingTest, FoundationPropertiesAcceptTheirShapes) {
  // URLs are trimmed; blank text clears.
  EXPECT_TRUE(allFrom(ns::Value::dict({{"url", "   "}}))->url.isNil());
  // Spaces, newlines and tabs around the address are removed, while a space inside it, as in "a b"
  // below, leaves no URL.
  auto url = allFrom(ns::Value::dict({{"url", " \n http://x.org/a?b=1 \t"}}))->url;
  ASSERT_NE(url.objectAs<objc::URL>(), nullptr);
  EXPECT_EQ(url.objectAs<objc::URL>()->absoluteString(), "http://x.org/a?b=1");
  EXPECT_TRUE(allFrom(ns::Value::dict({{"url", "a b"}}))->url.isNil());

  // Strings from numbers, data and URLs; data from strings.
  auto all = allFrom(
      ns::Value::dict({{"str", 12.5}, {"mstr", ns::Value::data("bytes")}, {"data", "text"}}));
  // A number is written out as text, data is decoded as text, and a string given to a data
  // property becomes its bytes.
  EXPECT_EQ(all->str, "12.5");
  EXPECT_EQ(all->mstr.string(), "bytes");
  EXPECT_EQ(all->data.dataValue(), "text");
  EXPECT_EQ(allFrom(ns::Value::dict({{"str", true}}))->str, "1");
  // The byte 0xff cannot occur in UTF-8, so the data yields no string.
  EXPECT_FALSE(allFrom(ns::Value::dict({{"str", ns::Value::data("\xff")}}))->str.has_value());

  // Values of the wrong shape leave the property unchanged; NSNull clears.
  all = std::make_shared<mf::All>();
  // Preset values make a refused entry visible: if the mapper cleared the property instead, the
  // checks below would fail.
  all->str = "kept";
  all->arr = ns::Value::array({1});
  all->dict = ns::Value::dict({{"k", 1}});
  modelSetWithDictionary(
      *all,
      ns::Value::dict(
          {{"str", ns::Value::array()}, {"arr", "x"}, {"dict", ns::Value::array()}, {"val", "x"}}));
  EXPECT_EQ(all->str, "kept");
  EXPECT_EQ(all->arr.count(), 1u);
  EXPECT_EQ(all->dict.count(), 1u);
  // NSNull, unlike a value of the wrong shape, is an instruction to clear: object properties
  // become nil and numbers zero.
  modelSetWithDictionary(*all, ns::Value::dict({{"str", ns::Value::null()},
                                                {"arr", ns::Value::null()},
                                                {"i32", ns::Value::null()}}));
  EXPECT_FALSE(all->str.has_value());
  EXPECT_TRUE(all->arr.isNil());
  EXPECT_EQ(all->i32, 0);

  // NSValue takes numbers (a kind of value) as they are.
  EXPECT_EQ(allFrom(ns::Value::dict({{"val", 3}}))->val.intValue(), 3);
}

TEST(ModelMappingTest, ContainersWithElementClasses) {
  ns::Value itemDict = ns::Value::dict({{"name", "n"}, {"count", "4"}});
  auto existing = std::make_shared<mf::Item>();
  // Four kinds of element: a dictionary to turn into a model, a finished model to keep, and a
  // string and a number to drop. Two of the four survive.
  ns::Value members = ns::Value::array({itemDict, ns::Value(existing), "drop", 5});

  // An array property takes an array or a set's members; a string changes nothing.
  auto all = allFrom(ns::Value::dict({{"items", members}}));
  ASSERT_EQ(all->items.count(), 2u);
  auto first = all->items.at(0).objectAs<mf::Item>();
  ASSERT_NE(first, nullptr);
  // The text "4" went through the same number conversion as for a top-level model.
  EXPECT_EQ(first->count, 4);
  EXPECT_EQ(first->ov_orgData, pretty(itemDict));
  // A finished model is kept as the same instance, not mapped again or copied.
  EXPECT_EQ(all->items.at(1).objectAs<mf::Item>(), existing);
  all = allFrom(ns::Value::dict({{"items", ns::Value(objc::Set::make(members.items()))}}));
  // A set promises no order, so only the number of elements is checked.
  EXPECT_EQ(all->items.count(), 2u);
  all->items = ns::Value::array({1});
  modelSetWithDictionary(*all, ns::Value::dict({{"items", "string"}}));
  // The one element is the number preset above; had the string emptied the array, the count would
  // be 0.
  EXPECT_EQ(all->items.count(), 1u);

  // A set property with an element class: a string gives an empty set.
  all = allFrom(ns::Value::dict({{"itemSet", members}}));
  EXPECT_EQ(all->itemSet.objectAs<objc::Set>()->count(), 2u);
  all = allFrom(ns::Value::dict({{"itemSet", "string"}}));
  ASSERT_NE(all->itemSet.objectAs<objc::Set>(), nullptr);
  // The string leaves an empty set, which is not the same as nil; the assertion above tells the
  // two apart.
  EXPECT_EQ(all->itemSet.objectAs<objc::Set>()->count(), 0u);
  // Without one: an array becomes a set, anything else no set.
  all = allFrom(ns::Value::dict({{"set", ns::Value::array({1, 1, 2})}, {"mset", "x"}}));
  // The set merges the repeated 1, so three elements become two.
  EXPECT_EQ(all->set.objectAs<objc::Set>()->count(), 2u);
  EXPECT_TRUE(all->mset.isNil());

  // Dictionary entries that are dictionaries become models; others are dropped.
  all = allFrom(ns::Value::dict(
      {{"itemDict", ns::Value::dict({{"a", itemDict}, {"b", ns::Value(existing)}, {"c", 1}})}}));
  // Only "a" stays. The finished model under "b" is dropped too, although an array would have kept
  // it.
  ASSERT_EQ(all->itemDict.count(), 1u);
  EXPECT_EQ(all->itemDict["a"].objectAs<mf::Item>()->name, "n");
}

TEST(ModelMappingTest, ObjectClassSelectorBlockAndStructKinds) {
  auto all = std::make_shared<mf::All>();
  auto inner = std::make_shared<mf::Item>();
  // An Item is already in place, so the test can tell filling it from replacing it.
  all->item = inner;
  auto block = objc::Block::make({});
  mf::Point p{3, 4};
  // The box holds the raw bytes of the struct under an encoding that must match the one registered
  // for point.
  ns::Value boxed(
      objc::BoxedValue::make("{CGPoint=dd}", std::string(reinterpret_cast<char*>(&p), sizeof p)));
  modelSetWithDictionary(*all,
                         ns::Value::dict({{"item", ns::Value::dict({{"count", 2}})},
                                          {"any", ns::Value::dict({{"x", 1}})},
                                          {"cls", "Item"},
                                          {"sel", "tap:"},
                                          {"block", ns::Value(block)},
                                          {"point", boxed},
                                          {"ptr", ns::Value(objc::BoxedValue::pointer(&p))}}));
  // Code that already holds the inner model sees the new count, because the pointer is unchanged.
  EXPECT_EQ(all->item, inner);  // filled in place
  EXPECT_EQ(inner->count, 2);
  EXPECT_TRUE(all->any.isNil());  // id: no class to make
  // Text for a class property is looked up as a class name.
  EXPECT_EQ(all->cls, mf::Item::objcClass());
  // Registering the same selector name twice gives the same pointer, so plain equality works.
  EXPECT_EQ(all->sel, objc::sel_registerName("tap:"));
  EXPECT_EQ(all->block, block);
  EXPECT_EQ(all->point.x, 3);
  EXPECT_EQ(all->ptr, &p);

  // Values of the wrong kind leave the selector and block alone, and NSNull leaves the struct as
  // it was but resets the raw pointer.
  modelSetWithDictionary(*all, ns::Value::dict({{"cls", 5},
                                                {"sel", 5},
                                                {"block", "x"},
                                                {"point", ns::Value::null()},
                                                {"ptr", ns::Value::null()}}));
  EXPECT_EQ(all->cls, objc::foundation().NSNumber);  // any other object: its class
  EXPECT_EQ(all->sel, objc::sel_registerName("tap:"));
  EXPECT_EQ(all->block, block);
  EXPECT_EQ(all->point.y, 4);
  EXPECT_EQ(all->ptr, nullptr);

  modelSetWithDictionary(*all, ns::Value::dict({{"item", ns::Value::null()},
                                                {"cls", ns::Value::null()},
                                                {"block", ns::Value::null()}}));
  EXPECT_EQ(all->item, nullptr);
  EXPECT_EQ(all->cls, nullptr);
  EXPECT_EQ(all->block, nullptr);
  // With item null by now, the mapper has to create the Item from the property's class.
  modelSetWithDictionary(*all, ns::Value::dict({{"item", ns::Value::dict({{"count", 3}})}}));
  ASSERT_NE(all->item, nullptr);
  EXPECT_EQ(all->item->count, 3);
}

TEST(ModelMappingTest, KeyMappingsWhenReadingAndWriting) {
  // Few entries: the dictionary walk; a literal dotted key feeds the path's
  // property, then the path pass overrides it when the nested value exists.
  auto m = modelWithDictionary<mf::Mapped>(json(R"({"x.y": "literal", "plain": "P",
      "shared": "S", "c": "C", "d": "D", "h": "H"})"));
  ASSERT_NE(m, nullptr);
  // Without a nested "x" dictionary the literal key "x.y" is the only source for a.
  EXPECT_EQ(m->a, "literal");
  // The list is tried in order: "p.q" is absent, so "plain" supplies the value.
  EXPECT_EQ(m->b, "P");
  // One entry feeds both properties, as e and f are chained on the key "shared".
  EXPECT_EQ(m->e, "S");
  EXPECT_EQ(m->f, "S");
  // "c" and "d" are in the JSON, but their mappings give no usable key and do not fall back to the
  // property name.
  EXPECT_FALSE(m->c.has_value());
  EXPECT_FALSE(m->d.has_value());
  EXPECT_EQ(m->h, "H");
  m = modelWithDictionary<mf::Mapped>(
      json(R"({"x.y": "literal", "x": {"y": "nested"}, "p": {"q": "first"}, "plain": "P"})"));
  // Both forms are present here, and the nested value wins over the literal key.
  EXPECT_EQ(m->a, "nested");
  EXPECT_EQ(m->b, "first");

  // More entries than properties: the property walk gives the same answers.
  ns::Value many = json(R"({"x": {"y": "nested"}, "p": {"q": 1}, "plain": "P", "shared": "S",
      "h": "H", "k1": 1, "k2": 2, "k3": 3, "k4": 4, "k5": 5, "k6": 6})");
  m = modelWithDictionary<mf::Mapped>(many);
  EXPECT_EQ(m->a, "nested");
  EXPECT_EQ(m->b, "1");  // the first key of the list yields a number, made text
  EXPECT_EQ(m->e, "S");
  EXPECT_EQ(m->f, "S");
  EXPECT_EQ(m->ov_orgData, pretty(many));

  // Writing: paths build nested dictionaries, a shared key is written once.
  ns::Value out = modelToJSONObject(*m);
  EXPECT_EQ(out["x"]["y"].string(), "nested");
  EXPECT_EQ(out["p"]["q"].string(), "1");
  // b has two possible keys for reading but is written under the first one only.
  EXPECT_FALSE(out.contains("plain"));
  EXPECT_EQ(out["shared"].string(), "S");
  // Output uses the mapped key, so e and f appear as "shared" and not under their own names.
  EXPECT_FALSE(out.contains("e"));
  EXPECT_FALSE(out.contains("f"));
  EXPECT_FALSE(out.contains("c"));
  EXPECT_EQ(out["h"].string(), "H");
}

TEST(ModelMappingTest, ModelToJSON) {
  // Dates are written in the default time zone; fixing it makes the expected +0800 text
  // independent of the machine.
  ns::TimeZone::setDefaultTimeZone(*ns::TimeZone::named("Asia/Shanghai"));
  auto all = std::make_shared<mf::All>();
  all->fixed = "never set";
  modelSetWithDictionary(*all, ns::Value::dict({{"fixed", "from JSON"}}));
  EXPECT_EQ(all->fixed, "never set");
  all->date = ns::Value::date(1441296741);
  // JSON has no way to write NaN, so the key must be missing from the output.
  all->d = NAN;
  all->u8 = 200;
  all->url = ns::Value(objc::URL::URLWithString("http://x.org/"));
  all->data = ns::Value::data("bytes");
  // The output has two elements: the model as a dictionary and the string; the nil is skipped.
  all->items = ns::Value::array({ns::Value(std::make_shared<mf::Item>()), "s", ns::Value()});
  all->set = ns::Value(objc::Set::make({1, 2}));
  all->cls = mf::Item::objcClass();
  all->sel = objc::sel_registerName("go:");
  all->mstr = ns::Value::null();
  all->any = ns::Value::null();
  ns::Value out = modelToJSONObject(*all);
  // Reset before the first assertion, since a fatal failure would return early and leave the zone
  // set for later tests.
  ns::TimeZone::resetDefaultTimeZone();

  ASSERT_TRUE(out.isDictionary());
  EXPECT_EQ(out["fixed"].string(), "never set");  // read-only, but written out
  EXPECT_EQ(out["date"].string(), "2015-09-04T00:12:21+0800");
  EXPECT_FALSE(out.contains("d"));
  // 'C' is an unsigned char; 200 would turn negative in a signed one.
  EXPECT_EQ(out["u8"].objCType(), 'C');
  EXPECT_EQ(out["url"].string(), "http://x.org/");
  EXPECT_FALSE(out.contains("data"));
  ASSERT_EQ(out["items"].count(), 2u);
  EXPECT_EQ(out["items"].at(0)["count"].intValue(), 0);
  EXPECT_EQ(out["set"].count(), 2u);
  EXPECT_EQ(out["cls"].string(), "Item");
  EXPECT_EQ(out["sel"].string(), "go:");
  // NSNull in a property of known Foundation class is written as a JSON null, whereas the same
  // value in the untyped any is left out.
  EXPECT_TRUE(out["mstr"].isNull());
  EXPECT_FALSE(out.contains("any"));
  EXPECT_FALSE(out.contains("block"));
  EXPECT_FALSE(out.contains("point"));
  EXPECT_TRUE(ns::JSON::isValidJSONObject(out));
  auto text = modelToJSONString(*all);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find('\n'), std::string::npos);

  // A class with no mapped property has no JSON at all, rather than an empty dictionary.
  EXPECT_TRUE(modelToJSONObject(mf::RootOnly()).isNil());
  EXPECT_FALSE(modelToJSONString(mf::RootOnly()).has_value());
}

TEST(ModelMappingTest, RoundTripThroughJSON) {
  auto all = allFrom(json(R"({"b": true, "i8": -5, "u16": 9, "i64": -7, "u64": 8, "f": 0.5,
      "d": 1.25, "str": "s", "num": 3, "arr": [1, "a"], "dict": {"k": [1]},
      "items": [{"name": "x", "count": 2}], "item": {"name": "inner"}})"));
  auto text = modelToJSONString(*all);
  ASSERT_TRUE(text.has_value());
  // Goes through text and not the dictionary, so number types are also tested against what the
  // parser makes of them.
  auto again = modelWithJSON<mf::All>(ns::Value(*text));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->b, true);
  EXPECT_EQ(again->i8, -5);
  EXPECT_EQ(again->u16, 9);
  EXPECT_EQ(again->i64, -7);
  EXPECT_EQ(again->u64, 8u);
  EXPECT_EQ(again->f, 0.5f);
  EXPECT_EQ(again->d, 1.25);
  EXPECT_EQ(again->str, "s");
  EXPECT_EQ(again->num, ns::Value(3));
  EXPECT_EQ(again->arr, all->arr);
  EXPECT_EQ(again->dict, all->dict);
  ASSERT_EQ(again->items.count(), 1u);
  EXPECT_EQ(again->items.at(0).objectAs<mf::Item>()->count, 2);
  EXPECT_EQ(again->item->name, "inner");
  // ov_orgData went out and came back, then was replaced by the entry.
  EXPECT_EQ(again->ov_orgData, all->ov_orgData);
}

TEST(ModelMappingTest, CustomClassAndTransformHooks) {
  auto holder = modelWithDictionary<mf::Holder>(json(R"({
      "shape": {"kind": "circle", "radius": 2},
      "shapes": [{"kind": "circle", "radius": 1}, {"kind": "square"}]})"));
  ASSERT_NE(holder, nullptr);
  // shape is declared as Shape, so a successful cast proves that the hook chose the subclass;
  // radius could not have been mapped otherwise.
  auto circle = std::dynamic_pointer_cast<mf::Circle>(holder->shape);
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->radius, 2);
  ASSERT_EQ(holder->shapes.count(), 2u);
  EXPECT_NE(holder->shapes.at(0).objectAs<mf::Circle>(), nullptr);
  // "square" makes the hook return nil, and the element stays a plain Shape.
  EXPECT_EQ(holder->shapes.at(1).objectAs<mf::Circle>(), nullptr);
  EXPECT_EQ(holder->shapes.at(1).objectAs<mf::Shape>()->kind, "square");

  // The class hook also picks the top-level class.
  EXPECT_NE(modelWithDictionary<mf::Circle>(ns::Value::dict({{"kind", "circle"}})), nullptr);
  auto top = modelWithDictionary(mf::Shape::objcClass(), ns::Value::dict({{"kind", "circle"}}));
  // Mapping was requested for Shape, so the object's class can differ from the class passed in.
  EXPECT_EQ(top->isa(), mf::Circle::objcClass());

  // The from-dictionary hook's answer is the mapping's; the to-dictionary
  // hook edits the output or refuses it.
  EXPECT_EQ(modelWithDictionary<mf::Holder>(ns::Value::dict({{"reject", true}})), nullptr);
  ns::Value out = modelToJSONObject(*holder);
  EXPECT_EQ(out["extra"].string(), "added");
  // The hook still adds its entry but now answers NO, and the caller gets nil instead of a partial
  // dictionary.
  holder->accepted = false;
  EXPECT_TRUE(modelToJSONObject(*holder).isNil());
}

TEST(ModelMappingTest, CopyCodingHashAndEquality) {
  auto all = allFrom(json(R"({"i32": 5, "f": 1.5, "str": "s", "arr": [1],
      "items": [{"name": "x"}], "url": "http://x.org/", "sel": "go:"})"));
  all->point = {1, 2};
  all->cls = mf::Item::objcClass();

  auto copy = std::dynamic_pointer_cast<mf::All>(modelCopy(*all));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->i32, 5);
  EXPECT_EQ(copy->str, "s");
  // The copy is shallow: both arrays hold the same Item, so a change to it shows in both models.
  EXPECT_EQ(copy->items.at(0).objectAs<mf::Item>(), all->items.at(0).objectAs<mf::Item>());
  EXPECT_EQ(copy->point.y, 2);
  EXPECT_EQ(copy->cls, mf::Item::objcClass());
  EXPECT_EQ(copy->sel, all->sel);
  // NSNull and values that are not models come back equal to what went in.
  EXPECT_TRUE(modelCopy(ns::Value::null()).isNull());
  EXPECT_EQ(modelCopy(ns::Value("s")), ns::Value("s"));

  // Archived through the mapped properties.
  auto bytes = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(all));
  ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();
  auto back = ns::KeyedArchiver::unarchiveObject(*bytes);
  ASSERT_TRUE(back.ok());
  auto decoded = back->objectAs<mf::All>();
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->i32, 5);
  EXPECT_EQ(decoded->f, 1.5f);
  EXPECT_EQ(decoded->str, "s");
  EXPECT_EQ(decoded->url.objectAs<objc::URL>()->absoluteString(), "http://x.org/");
  // The elements are archived along with the array; Item derives from OVModelCoding just as All
  // does.
  EXPECT_EQ(decoded->items.at(0).objectAs<mf::Item>()->name, "x");
  EXPECT_EQ(decoded->point.x, 1);
  EXPECT_EQ(decoded->sel, all->sel);
  EXPECT_EQ(decoded->cls, nullptr);  // classes are not archived

  // A hash from the values lets distinct instances compare equal.
  mf::Hashed h1;
  h1.n = 3;
  h1.s = "a";
  // A copy with equal values at a different address, so equality cannot come from identity.
  auto same = std::make_shared<mf::Hashed>(h1);
  EXPECT_EQ(modelHash(h1), modelHash(*same));
  EXPECT_TRUE(modelIsEqual(h1, ns::Value(same)));
  // Clearing one property is enough to make the two unequal.
  same->s = std::nullopt;
  EXPECT_FALSE(modelIsEqual(h1, ns::Value(same)));
  EXPECT_FALSE(modelIsEqual(h1, ns::Value(std::make_shared<mf::Item>())));
  // The deleter does nothing because h1 lives on the stack; the pointer exists only to compare an
  // object with itself.
  EXPECT_TRUE(modelIsEqual(h1, ns::Value(std::shared_ptr<mf::Hashed>(&h1, [](mf::Hashed*) {}))));
  // Without one, distinct instances differ.
  EXPECT_FALSE(modelIsEqual(mf::Item(), ns::Value(std::make_shared<mf::Item>())));
}

// ConstHash answers 42 for every instance, so the hashes can never tell two objects apart and the
// property values have to decide.
TEST(ModelMappingTest, EqualHashesButOneValueDiffers) {
  auto a = std::make_shared<mf::ConstHash>();
  auto b = std::make_shared<mf::ConstHash>();
  a->n = b->n = 1;
  a->s = "x";
  b->s = "x";
  EXPECT_TRUE(modelIsEqual(*a, ns::Value(b)));
  b->s = "y";
  ASSERT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(modelIsEqual(*a, ns::Value(b)));
  // Restoring s leaves n as the only difference, so the object and the number comparison are each
  // tested alone.
  b->s = "x";
  b->n = 2;
  EXPECT_FALSE(modelIsEqual(*a, ns::Value(b)));
}

TEST(ModelMappingTest, CollectionsOfModels) {
  ns::Value arr = modelArrayWithClassJson(mf::Item::objcClass(),
                                          ns::Value(R"([{"name": "a"}, 1, {"name": "b"}])"));
  // The 1 between the dictionaries is dropped without leaving a gap, so "b" moves to index 1.
  ASSERT_EQ(arr.count(), 2u);
  EXPECT_EQ(arr.at(1).objectAs<mf::Item>()->name, "b");
  // "{}" is valid JSON but no array, which gives nil and not an empty array.
  EXPECT_TRUE(modelArrayWithClassJson(mf::Item::objcClass(), ns::Value("{}")).isNil());
  EXPECT_TRUE(modelArrayWithClassArray(nullptr, ns::Value::array()).isNil());
  EXPECT_TRUE(modelArrayWithClassArray(mf::Item::objcClass(), ns::Value()).isNil());

  ns::Value dict = modelDictionaryWithClassJson(
      mf::Item::objcClass(), ns::Value(R"({"x": {"name": "a"}, "y": 2, "z": {}})"));
  // "y" is dropped because 2 is no dictionary, while the empty dictionary under "z" still gives a
  // model.
  ASSERT_EQ(dict.count(), 2u);
  EXPECT_EQ(dict["x"].objectAs<mf::Item>()->name, "a");
  EXPECT_NE(dict["z"].objectAs<mf::Item>(), nullptr);
  EXPECT_TRUE(modelDictionaryWithClassDictionary(nullptr, ns::Value::dict()).isNil());

  EXPECT_EQ(OV_dictionaryWithJSON(ns::Value::data(R"({"a":1})"))["a"].intValue(), 1);
  EXPECT_TRUE(OV_dictionaryWithJSON(ns::Value::null()).isNil());
}

}  // namespace
