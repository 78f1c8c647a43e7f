/*
 * Fills objects from dictionaries, turns them back into JSON values, and copies, archives, hashes
 * and compares them by walking the property metadata of the object's class. On the way in, JSON
 * text is parsed by jsonContainer, modelSetWithDictionary pairs dictionary entries with
 * properties, and setValueForProperty converts a value to the property's type and calls the
 * setter, going back into modelSetWithDictionary for nested models. On the way out,
 * modelToJSONRecursive reads the getters and toJSONObjectRecursive converts what they answer, the
 * two calling each other down the object graph. State kept between calls here is limited to lookup
 * tables and formatters built on first use.
 */
#include "kit/OVModel.h"

#include <cmath>
#include <unordered_map>

#include "kit/Additions/DataAdditions.h"
#include "kit/Additions/ObjectAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVModelMeta.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/Utf16.h"
#include "platform/objc/Foundation.h"
#include "platform/objc/Runtime.h"

namespace {

using PropertyMeta = OVModelPropertyMeta;

// Dereferences _getterMethod without a test, so the caller must know that the property has a
// getter. The cast is there because imp takes a mutable receiver.
ns::Value callGetter(const objc::Object& self, const PropertyMeta& pm) {
  return pm._getterMethod->imp(const_cast<objc::Object&>(self), {});
}

// Dereferences _setterMethod without a test; the loops that lead here skip properties that have
// none.
void callSetter(objc::Object& self, const PropertyMeta& pm, const ns::Value& v) {
  pm._setterMethod->imp(self, objc::Args(&v, 1));
}

// The class of block objects: a block's class climbed to the last class below NSObject.
objc::Class* blockClass() {
  static objc::Class* const cls = [] {
    objc::Class* c = objc::Block().isa();
    // The climb also ends at a class with no superclass, so a root class outside NSObject cannot
    // send it past the top.
    while (c && c->superclass() && c->superclass() != objc::foundation().NSObject)
      c = c->superclass();
    return c;
  }();
  return cls;
}

// Objects of a known Foundation class bypass the property walk: hashing, comparing and encoding go
// to the object's own methods, and copying answers the object itself.
bool isFoundationObject(const objc::Object& obj) {
  return OVClassGetNSType(obj.isa()) != OVEncodingTypeNSUnknown;
}

// Texts standing for a boolean or for no number; nil marks "no number".
const std::unordered_map<std::string_view, ns::Value>& numberTexts() {
  // Never deleted, so the table stays usable while other statics are being destroyed. The keys are
  // views of string literals, which live as long as the program. Matching is by exact spelling:
  // "tRue" is not found and goes on to be read as an integer.
  static const auto* table = new std::unordered_map<std::string_view, ns::Value>{
      {"TRUE", true}, {"True", true},   {"true", true},   {"YES", true},    {"Yes", true},
      {"yes", true},  {"FALSE", false}, {"False", false}, {"false", false}, {"NO", false},
      {"No", false},  {"no", false},    {"NIL", {}},      {"Nil", {}},      {"nil", {}},
      {"NULL", {}},   {"Null", {}},     {"null", {}},     {"(NULL)", {}},   {"(Null)", {}},
      {"(null)", {}}, {"<NULL>", {}},   {"<Null>", {}},   {"<null>", {}},
  };
  return *table;
}

// A number for a numeric or NSNumber property: a number value, a decimal
// number object, or nil for none.
ns::Value numberFromValue(const ns::Value& v) {
  if (v.isNilOrNull())
    return ns::Value();
  if (v.isNumber() || v.objectAs<objc::DecimalNumber>())
    return v;
  if (!v.isString())
    return ns::Value();
  const std::string& s = v.string();
  const auto& table = numberTexts();
  // The table has to be asked before parsing, because "YES" has no digits and would otherwise read
  // as 0.
  auto it = table.find(s);
  if (it != table.end())
    return it->second;
  // The point alone decides between the two readings: "1.5" gives 1.5, but "1e3" has no point and
  // is read as an integer that stops at the "e", giving 1.
  if (s.find('.') != std::string::npos) {
    double d = ns::textDoubleValue(s);
    return std::isfinite(d) ? ns::Value(d) : ns::Value();
  }
  return ns::Value(ns::textLongLongValue(s));
}

// A decimal number is held as an object, not as a number value, so it has to be unwrapped before
// the plain accessor can be used. The two integer readers below follow the same pattern.
double numDouble(const ns::Value& n) {
  if (auto d = n.objectAs<objc::DecimalNumber>())
    return d->doubleValue();
  return n.doubleValue();
}

int64_t numInt64(const ns::Value& n) {
  if (auto d = n.objectAs<objc::DecimalNumber>())
    return d->longLongValue();
  return n.longLongValue();
}

uint64_t numUInt64(const ns::Value& n) {
  if (auto d = n.objectAs<objc::DecimalNumber>())
    return static_cast<uint64_t>(d->longLongValue());
  return n.unsignedLongLongValue();
}

// Calls a numeric property's setter once with the number at its width; no
// number counts as 0.
void setNumberToProperty(objc::Object& self, const ns::Value& num, const PropertyMeta& pm) {
  // The number must be nil, a number value or a decimal number object, which is what
  // numberFromValue answers and what modelInitWithCoder checks for.
  const bool has = !num.isNil();
  ns::Value v;
  switch (pm.kind()) {
    case OVEncodingTypeBool:
      // A decimal object is compared as a double, so 0.5 counts as true instead of being cut to 0
      // first.
      v = ns::Value(has && (num.isObject() ? numDouble(num) != 0 : num.boolValue()));
      break;
    case OVEncodingTypeInt8:
      v = ns::Value(static_cast<int8_t>(has ? numInt64(num) : 0));
      break;
    case OVEncodingTypeUInt8:
      // The number is read at 64 bits and then narrowed without clamping: 300 wraps modulo 256 and
      // is stored as 44. The other narrow widths are cast in the same way.
      v = ns::Value(static_cast<uint8_t>(has ? numUInt64(num) : 0));
      break;
    case OVEncodingTypeInt16:
      v = ns::Value(static_cast<int16_t>(has ? numInt64(num) : 0));
      break;
    case OVEncodingTypeUInt16:
      v = ns::Value(static_cast<uint16_t>(has ? numUInt64(num) : 0));
      break;
    case OVEncodingTypeInt32:
      v = ns::Value(static_cast<int32_t>(has ? numInt64(num) : 0));
      break;
    case OVEncodingTypeUInt32:
      v = ns::Value(static_cast<uint32_t>(has ? numUInt64(num) : 0));
      break;
    case OVEncodingTypeInt64:
      v = ns::Value(static_cast<int64_t>(has ? numInt64(num) : 0));
      break;
    case OVEncodingTypeUInt64:
      v = ns::Value(static_cast<uint64_t>(has ? numUInt64(num) : 0));
      break;
    case OVEncodingTypeFloat: {
      float f = has ? static_cast<float>(numDouble(num)) : 0.0f;
      // Tested after narrowing, because a finite double can overflow a float: 1e300 becomes
      // infinity there and is stored as 0.
      v = ns::Value(std::isfinite(f) ? f : 0.0f);
      break;
    }
    case OVEncodingTypeDouble:
    // A long double property is also fed at double width.
    case OVEncodingTypeLongDouble: {
      double d = has ? numDouble(num) : 0.0;
      v = ns::Value(std::isfinite(d) ? d : 0.0);
      break;
    }
    // For a kind that is not numeric the setter is not called at all.
    default:
      return;
  }
  callSetter(self, pm, v);
}

// A fixed locale keeps month and weekday names and digits independent of the device's language and
// region settings.
const ns::Locale& posixLocale() {
  static const ns::Locale* l = new ns::Locale("en_US_POSIX");
  return *l;
}

// Picks one pattern from the text's length and tries no other, so text of a known length in a
// different layout simply fails to parse.
std::optional<double> dateFromString(const std::string& text) {
  struct Parsers {
    ns::DateFormatter day{"yyyy-MM-dd", ns::TimeZone::gmt(), posixLocale()};
    ns::DateFormatter localT{"yyyy-MM-dd'T'HH:mm:ss", ns::TimeZone::gmt(), posixLocale()};
    ns::DateFormatter local{"yyyy-MM-dd HH:mm:ss", ns::TimeZone::gmt(), posixLocale()};
    // Where the pattern has a Z, the offset in the text decides the instant; GMT matters for the
    // patterns without one.
    ns::DateFormatter zoned{"yyyy-MM-dd'T'HH:mm:ssZ", ns::TimeZone::gmt(), posixLocale()};
    ns::DateFormatter twitter{"EEE MMM dd HH:mm:ss Z yyyy", ns::TimeZone::gmt(), posixLocale()};
  };
  static const Parsers* p = new Parsers;
  size_t length = ns::utf16Length(text);
  if (length > 32)
    return std::nullopt;
  switch (length) {
    case 10:
      return p->day.dateFromString(text);
    case 19:
      // The length counts UTF-16 units while the index counts bytes. Text of 19 units has at least
      // 19 bytes in UTF-8, so index 10 is in range.
      return text[10] == 'T' ? p->localT.dateFromString(text) : p->local.dateFromString(text);
    // The lengths differ by the form of the zone: "2024-01-02T03:04:05Z" has 20 characters, an
    // ending of "+0800" makes 24 and "+08:00" makes 25.
    case 20:
    case 24:
    case 25:
      return p->zoned.dateFromString(text);
    // An example of this length is "Tue Jan 02 03:04:05 +0000 2024".
    case 30:
      return p->twitter.dateFromString(text);
    default:
      return std::nullopt;
  }
}

std::string dateToString(double date) {
  // Built anew on each call, unlike the parsers, because the default time zone is taken at
  // construction; a kept formatter would go on using an old zone.
  ns::DateFormatter f("yyyy-MM-dd'T'HH:mm:ssZ", ns::TimeZone::defaultTimeZone(), posixLocale());
  return f.stringFromDate(date);
}

// Asks the class which class suits this dictionary. Answers nullptr when there is no class, no
// such hook, or the hook's answer is not a class, and the caller then chooses its own fallback.
objc::Class* customClassForDictionary(objc::Class* cls, const ns::Value& dic) {
  if (!cls || !cls->respondsToSelector(OVModelHooks::classForDictionary()))
    return nullptr;
  return objc::classFromValue(objc::msgSend(*cls, OVModelHooks::classForDictionary(), dic));
}

// A new model of the element class (or the class it picks) filled from a
// dictionary, kept whatever the filling answers.
ns::Value modelFromElementDictionary(const ns::Value& dic, const PropertyMeta& pm) {
  // The element class stands unless the hook names another one.
  objc::Class* cls = pm._genericCls;
  if (pm._hasCustomClassFromDictionary) {
    if (objc::Class* c = customClassForDictionary(pm._genericCls, dic))
      cls = c;
  }
  auto obj = cls ? cls->createInstance() : nullptr;
  if (!obj)
    return ns::Value();
  modelSetWithDictionary(*obj, dic);
  return ns::Value(obj);
}

// An element that is already of the element class is passed on as the same object, a dictionary
// becomes a new model, and anything else answers nil, which tells the caller to leave it out.
ns::Value convertElement(const ns::Value& e, const PropertyMeta& pm) {
  if (objc::isKindOf(e, pm._genericCls))
    return e;
  if (e.isDictionary())
    return modelFromElementDictionary(e, pm);
  return ns::Value();
}

// Elements that cannot be converted are dropped, so positions may shift: with a model class as the
// element class, a dictionary, the number 5 and another dictionary give two models.
ns::Value convertElements(const std::vector<ns::Value>& items, const PropertyMeta& pm) {
  ns::Value::Array out;
  out.reserve(items.size());
  for (const auto& e : items) {
    ns::Value m = convertElement(e, pm);
    if (!m.isNil())
      out.push_back(std::move(m));
  }
  return ns::Value::array(std::move(out));
}

// Converts one value to the property's type and stores it. The property must have a setter. It is
// handled by the first group that fits: C numbers, known Foundation classes, then the remaining
// kinds by type encoding. A value of an unsuitable kind mostly returns without calling the setter,
// which leaves the old value; the places that store nil or 0 instead are marked below.
void setValueForProperty(objc::Object& self, const ns::Value& value, const PropertyMeta& pm) {
  if (pm._isCNumber) {
    // The setter is called whatever the value is, so one that gives no number, such as an array,
    // overwrites the property with 0.
    setNumberToProperty(self, numberFromValue(value), pm);
    return;
  }
  const auto& f = objc::foundation();
  if (pm._nsType) {
    // An explicit null clears a Foundation property whatever its class, so the cases below need
    // not deal with it.
    if (value.isNull()) {
      callSetter(self, pm, ns::Value());
      return;
    }
    switch (pm._nsType) {
      case OVEncodingTypeNSString:
      case OVEncodingTypeNSMutableString: {
        if (value.isString()) {
          callSetter(self, pm, value);
        } else if (value.isNumber()) {
          callSetter(self, pm, ns::Value(value.stringValue()));
        } else if (auto d = value.objectAs<objc::DecimalNumber>()) {
          callSetter(self, pm, ns::Value(d->stringValue()));
        } else if (value.isData()) {
          auto text = ov::data::utf8String(value.dataValue());
          // Data that yields no text clears the property; it does not keep the old string.
          callSetter(self, pm, text ? ns::Value(*text) : ns::Value());
        } else if (auto url = value.objectAs<objc::URL>()) {
          callSetter(self, pm, ns::Value(url->absoluteString()));
        } else if (auto attributed = value.objectAs<objc::AttributedString>()) {
          callSetter(self, pm, ns::Value(attributed->string()));
        }
        return;
      }
      case OVEncodingTypeNSValue:
        if (objc::isKindOf(value, f.NSValue))
          callSetter(self, pm, value);
        return;
      case OVEncodingTypeNSNumber:
        // The setter is called even without a usable number, so the text "null" or an array sets
        // the property to nil.
        callSetter(self, pm, numberFromValue(value));
        return;
      case OVEncodingTypeNSDecimalNumber:
        if (value.objectAs<objc::DecimalNumber>()) {
          callSetter(self, pm, value);
        } else if (value.isNumber()) {
          auto d = objc::DecimalNumber::fromNumber(value);
          callSetter(self, pm, d ? ns::Value(d) : ns::Value());
        } else if (value.isString()) {
          // Text that gives no decimal number clears the property, whereas a value of another kind
          // leaves it alone.
          auto d = objc::DecimalNumber::decimalNumberWithString(value.string());
          callSetter(self, pm, d ? ns::Value(d) : ns::Value());
        }
        return;
      case OVEncodingTypeNSData:
      case OVEncodingTypeNSMutableData:
        // Text is handed to ns::Value::data as it stands, with no base64 decoding here.
        if (value.isData())
          callSetter(self, pm, value);
        else if (value.isString())
          callSetter(self, pm, ns::Value::data(value.string()));
        return;
      case OVEncodingTypeNSDate:
        if (value.isDate()) {
          callSetter(self, pm, value);
        } else if (value.isString()) {
          // Text that matches no date pattern sets nil and so removes an earlier date.
          auto date = dateFromString(value.string());
          callSetter(self, pm, date ? ns::Value::date(*date) : ns::Value());
        }
        return;
      case OVEncodingTypeNSURL:
        if (value.objectAs<objc::URL>()) {
          callSetter(self, pm, value);
        } else if (value.isString()) {
          // Surrounding blanks are trimmed before the URL is made, and text with nothing left
          // after that gives nil.
          std::string trimmed = ov::str::stringByTrim(value.string());
          auto url = trimmed.empty() ? nullptr : objc::URL::URLWithString(trimmed);
          callSetter(self, pm, url ? ns::Value(url) : ns::Value());
        }
        return;
      case OVEncodingTypeNSArray:
      case OVEncodingTypeNSMutableArray: {
        auto set = value.objectAs<objc::Set>();
        if (!value.isArray() && !set)
          return;
        const auto& items = set ? set->allObjects() : value.items();
        // With an element class a new array is built from converted elements. Without one, an
        // array is handed over as it came and a set is turned into an array.
        if (pm._genericCls)
          callSetter(self, pm, convertElements(items, pm));
        else
          callSetter(self, pm, set ? ns::Value::array(items) : value);
        return;
      }
      case OVEncodingTypeNSDictionary:
      case OVEncodingTypeNSMutableDictionary: {
        if (!value.isDictionary())
          return;
        if (!pm._genericCls) {
          callSetter(self, pm, value);
          return;
        }
        ns::Value::Dictionary out;
        for (const auto& [key, entry] : value.entries()) {
          // Only dictionary entries can become models here; an entry of another kind is left out
          // together with its key.
          if (!entry.isDictionary())
            continue;
          ns::Value m = modelFromElementDictionary(entry, pm);
          if (!m.isNil())
            out.emplace_back(key, std::move(m));
        }
        callSetter(self, pm, ns::Value::dict(std::move(out)));
        return;
      }
      case OVEncodingTypeNSSet:
      case OVEncodingTypeNSMutableSet: {
        const bool isMutable = pm._nsType == OVEncodingTypeNSMutableSet;
        std::shared_ptr<objc::Set> set = value.objectAs<objc::Set>();
        // An array is accepted for a set property; elements that are equal merge into one member.
        if (!set && value.isArray())
          set = objc::Set::make(value.items(), true);
        if (pm._genericCls) {
          std::vector<ns::Value> members;
          if (set) {
            for (const auto& e : set->allObjects()) {
              ns::Value m = convertElement(e, pm);
              if (!m.isNil())
                members.push_back(std::move(m));
            }
          }
          // With an element class the setter gets a set even when the value was neither a set nor
          // an array, and that set is then empty. Without an element class the same value sets
          // nil.
          callSetter(self, pm, ns::Value(objc::Set::make(std::move(members), true)));
        } else if (!set) {
          callSetter(self, pm, ns::Value());
        } else if (isMutable && !set->isMutable()) {
          // A mutable property must hold a set that can be edited later, so an immutable one is
          // copied into a mutable one. A set that already suits the property is shared.
          callSetter(self, pm, ns::Value(objc::Set::make(set->allObjects(), true)));
        } else {
          callSetter(self, pm, ns::Value(set));
        }
        return;
      }
      default:
        return;
    }
  }

  // Reached only by properties without a known Foundation class, because every path through the
  // block above returns.
  switch (pm.kind()) {
    case OVEncodingTypeObject: {
      if (value.isNull()) {
        callSetter(self, pm, ns::Value());
      } else if (pm._cls && objc::isKindOf(value, pm._cls)) {
        callSetter(self, pm, value);
      } else if (value.isDictionary()) {
        if (pm._getterMethod) {
          // A model already in the property is updated in place, which keeps its identity and the
          // properties that the dictionary leaves out. A new instance is made only when there is
          // no getter or the current value is nil.
          ns::Value current = callGetter(self, pm);
          if (!current.isNil()) {
            // Filled in place; a current value that is not a model is left alone.
            if (auto one = current.objectAs<objc::Object>())
              modelSetWithDictionary(*one, value);
            return;
          }
        }
        objc::Class* cls = pm._cls;
        // Once the hook applies, its pick replaces _cls, and without a pick _genericCls is used,
        // not _cls. If that is missing too, no instance is made and the property is set to nil.
        if (pm._hasCustomClassFromDictionary) {
          cls = customClassForDictionary(pm._cls, value);
          if (!cls)
            cls = pm._genericCls;
        }
        // The answer of the filling is ignored, so a nested model is stored even when its own
        // transform hook refuses the dictionary.
        auto one = cls ? cls->createInstance() : nullptr;
        if (one)
          modelSetWithDictionary(*one, value);
        callSetter(self, pm, one ? ns::Value(one) : ns::Value());
      }
      return;
    }
    case OVEncodingTypeClass:
      if (value.isNull()) {
        callSetter(self, pm, ns::Value());
      } else if (value.isString()) {
        // Text is taken as a class name; a name that no class answers to leaves the property
        // unchanged.
        if (objc::Class* c = objc::getClass(value.string()))
          callSetter(self, pm, objc::classValue(c));
      } else if (objc::classFromValue(value)) {
        callSetter(self, pm, value);
      } else if (!value.isNil()) {
        // Any other object stands for its own class.
        callSetter(self, pm, objc::classValue(objc::classOf(value)));
      }
      return;
    // Selectors travel as strings here, in both directions and in archives.
    case OVEncodingTypeSEL:
      if (value.isNull())
        callSetter(self, pm, ns::Value());
      else if (value.isString())
        callSetter(self, pm, value);
      return;
    case OVEncodingTypeBlock:
      if (value.isNull())
        callSetter(self, pm, ns::Value());
      else if (objc::isKindOf(value, blockClass()))
        callSetter(self, pm, value);
      return;
    case OVEncodingTypePointer:
    // "^v" is the Objective-C type encoding of a void pointer; a boxed value of any other type is
    // ignored.
    case OVEncodingTypeCString:
      if (value.isNull()) {
        callSetter(self, pm, ns::Value());
      } else if (auto boxed = value.objectAs<objc::BoxedValue>();
                 boxed && boxed->objCType() == "^v") {
        callSetter(self, pm, value);
      }
      return;
    case OVEncodingTypeStruct:
    case OVEncodingTypeUnion:
    case OVEncodingTypeCArray:
      // The boxed encoding has to equal the property's exactly, so that bytes of a different
      // layout are never stored. The value goes in by key-value coding instead of the setter's
      // imp, and null is not treated as a clear for these kinds.
      if (auto boxed = value.objectAs<objc::BoxedValue>();
          boxed && boxed->objCType() == pm._info->typeEncoding()) {
        objc::setValueForKey(self, pm._name, value);
      }
      return;
    default:
      return;
  }
}

// Follows the path one dictionary at a time. For the path "user", "name" the loop steps into the
// dictionary under "user", and the last line reads "name" from it. A step that is missing or not a
// dictionary gives nil.
ns::Value valueForKeyPath(const ns::Value& dic, const std::vector<std::string>& path) {
  const ns::Value* cur = &dic;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    cur = &(*cur)[path[i]];
    if (!cur->isDictionary())
      return ns::Value();
  }
  return path.empty() ? ns::Value() : (*cur)[path.back()];
}

ns::Value valueForMultiKeys(const ns::Value& dic,
                            const std::vector<std::vector<std::string>>& keys) {
  // The first key with a value wins, and an explicit null counts as a value: with the keys "id"
  // and "ID", a null under "id" is answered even when "ID" holds 3.
  for (const auto& key : keys) {
    ns::Value v = key.size() == 1 ? dic[key[0]] : valueForKeyPath(dic, key);
    if (!v.isNil())
      return v;
  }
  return ns::Value();
}

// Declared ahead because it and the two functions below call each other.
ns::Value toJSONObjectRecursive(const ns::Value& v);

ns::Value arrayToJSON(const std::vector<ns::Value>& items) {
  ns::Value::Array out;
  out.reserve(items.size());
  for (const auto& e : items) {
    if (e.isString() || e.isNumber()) {
      out.push_back(e);
      continue;
    }
    ns::Value c = toJSONObjectRecursive(e);
    // Nulls and elements without a JSON form are dropped, so the result can be shorter than the
    // input. Dictionaries behave differently and keep the key with a null.
    if (!c.isNilOrNull())
      out.push_back(std::move(c));
  }
  return ns::Value::array(std::move(out));
}

// Builds a dictionary from the getters. Answers nil for a class with no mapped keys, or when the
// transform hook refuses the result.
ns::Value modelToJSONRecursive(const objc::Object& obj) {
  auto meta = OVModelMeta::metaWithClass(obj.isa());
  if (!meta || meta->_keyMappedCount == 0)
    return ns::Value();
  ns::Value dic = ns::Value::dict();
  for (const auto& entry : meta->_mapper) {
    // Only the head of the chain is written. Properties linked behind it by _next are filled from
    // the same key on input, but on output one key can hold one value.
    const PropertyMeta& pm = *entry.head;
    if (!pm._getterMethod)
      continue;
    ns::Value value;
    if (pm._isCNumber) {
      value = callGetter(obj, pm);
      // JSON has no form for NaN or infinity, so such a number is left out instead of making the
      // whole result unwritable.
      if (value.isFloating() && !std::isfinite(value.doubleValue()))
        continue;
    } else if (pm._nsType) {
      value = toJSONObjectRecursive(callGetter(obj, pm));
    } else {
      switch (pm.kind()) {
        case OVEncodingTypeObject:
          value = toJSONObjectRecursive(callGetter(obj, pm));
          // A null from an object of another class is left out, while the Foundation branch above
          // lets a null through to the output.
          if (value.isNull())
            value = ns::Value();
          break;
        case OVEncodingTypeClass: {
          objc::Class* c = objc::classFromValue(callGetter(obj, pm));
          if (c)
            value = ns::Value(c->name());
          break;
        }
        case OVEncodingTypeSEL: {
          ns::Value name = callGetter(obj, pm);
          if (name.isString())
            value = name;
          break;
        }
        default:
          break;
      }
    }
    if (value.isNil())
      continue;
    // Rebuilds the nesting of a key path: a value mapped to "a", "b" ends up under "b" in a
    // dictionary under "a", which is created when absent. If "a" already holds something that is
    // not a dictionary, the value is dropped and the earlier one stays.
    if (pm._mappedToKeyPath && pm._mappedToKeyPath->size() > 1) {
      const auto& path = *pm._mappedToKeyPath;
      ns::Value* cur = &dic;
      bool blocked = false;
      for (size_t i = 0; i + 1 < path.size(); ++i) {
        ns::Value* sub = cur->find(path[i]);
        if (!sub) {
          cur->set(path[i], ns::Value::dict());
          // Looked up again after the insert, because the walk must go on inside the stored
          // dictionary and not in the temporary passed to set.
          sub = cur->find(path[i]);
        } else if (!sub->isDictionary()) {
          blocked = true;
          break;
        }
        cur = sub;
      }
      // The first property to write a key keeps it; later ones do not overwrite it. The plain-key
      // branch follows the same rule.
      if (!blocked && !cur->contains(path.back()))
        cur->set(path.back(), std::move(value));
    } else if (pm._mappedToKey && !dic.contains(*pm._mappedToKey)) {
      dic.set(*pm._mappedToKey, std::move(value));
    }
  }
  if (meta->_hasCustomTransformToDictionary) {
    // The dictionary moves into a shared box so that the hook's edits are visible here afterwards.
    auto box = std::make_shared<OVDictionaryBox>(std::move(dic));
    ns::Value answer = objc::msgSend(const_cast<objc::Object&>(obj),
                                     OVModelHooks::transformToDictionary(), ns::Value(box));
    // A false answer discards the whole dictionary, and a model nested in another one then loses
    // its place in the parent.
    if (!answer.boolValue())
      return ns::Value();
    return box->dict;
  }
  return dic;
}

// Nil means that the value has no JSON form, and the caller decides what becomes of it: an array
// drops the element, a dictionary writes null, and a model leaves the key out.
ns::Value toJSONObjectRecursive(const ns::Value& v) {
  switch (v.kind()) {
    case ns::ValueKind::Nil:
    case ns::ValueKind::Null:
    case ns::ValueKind::Number:
    case ns::ValueKind::String:
      return v;
    case ns::ValueKind::Data:
      return ns::Value();
    case ns::ValueKind::Date:
      return ns::Value(dateToString(v.dateValue()));
    case ns::ValueKind::Dictionary: {
      // A container that is valid JSON throughout is returned as it is, which avoids rebuilding it
      // and keeps any nulls it holds.
      if (ns::JSON::isValidJSONObject(v))
        return v;
      ns::Value::Dictionary out;
      out.reserve(v.count());
      for (const auto& [key, value] : v.entries()) {
        ns::Value c = toJSONObjectRecursive(value);
        out.emplace_back(key, c.isNil() ? ns::Value::null() : std::move(c));
      }
      return ns::Value::dict(std::move(out));
    }
    case ns::ValueKind::Array:
      return ns::JSON::isValidJSONObject(v) ? v : arrayToJSON(v.items());
    case ns::ValueKind::Object:
      break;
  }
  auto obj = v.objectValue();
  // The specific classes are tried before the general objc::Object cast at the end, which treats
  // whatever reaches it as a model.
  if (auto set = std::dynamic_pointer_cast<objc::Set>(obj)) {
    ns::Value members = ns::Value::array(set->allObjects());
    return ns::JSON::isValidJSONObject(members) ? members : arrayToJSON(set->allObjects());
  }
  if (auto url = std::dynamic_pointer_cast<objc::URL>(obj))
    return ns::Value(url->absoluteString());
  if (auto attributed = std::dynamic_pointer_cast<objc::AttributedString>(obj))
    return ns::Value(attributed->string());
  if (auto decimal = std::dynamic_pointer_cast<objc::DecimalNumber>(obj)) {
    // A number JSON can hold: integral text as an integer, else a double.
    const std::string& t = decimal->stringValue();
    // Up to 18 characters, sign included, always fit a signed 64-bit integer, whose largest value
    // has 19 digits. "123456789012345678" therefore stays exact, while one more digit sends the
    // number through a double.
    if (t.find('.') == std::string::npos && t.size() < 19)
      return ns::Value(decimal->longLongValue());
    return ns::Value(decimal->doubleValue());
  }
  if (auto model = std::dynamic_pointer_cast<objc::Object>(obj))
    return modelToJSONRecursive(*model);
  return ns::Value();
}

// Takes a value that already has the wanted kind, or parses text or data. The top level must
// match: the text "[1]" gives nil when a dictionary is asked for.
ns::Value jsonContainer(const ns::Value& json, ns::ValueKind kind) {
  if (json.kind() == kind)
    return json;
  if (!json.isString() && !json.isData())
    return ns::Value();
  auto parsed = ns::JSON::parse(json.isString() ? json.string() : json.dataValue());
  if (!parsed.ok() || parsed->kind() != kind)
    return ns::Value();
  return std::move(parsed).value();
}

// Whether archiving can take the value (NSCoding conformance).
bool canEncode(const ns::Value& v) {
  // Values that are not objects need no test; objects must implement ns::Coding.
  if (!v.isObject())
    return true;
  return dynamic_cast<const ns::Coding*>(v.objectValue().get()) != nullptr;
}

}  // namespace

void OVModelCoding::encodeWithCoder(ns::Coder& coder) const {
  // OVModelCoding is not itself an objc::Object, so this is a sideways cast to the other base of
  // the concrete class. Where that base is absent, nothing is archived.
  if (auto* self = dynamic_cast<const objc::Object*>(this))
    modelEncodeWithCoder(*self, &coder);
}

bool OVModelCoding::initWithCoder(const ns::Coder& coder) {
  if (auto* self = dynamic_cast<objc::Object*>(this))
    modelInitWithCoder(*self, &coder);
  // Reports success even when nothing was decoded.
  return true;
}

ns::Value OV_dictionaryWithJSON(const ns::Value& json) {
  return jsonContainer(json, ns::ValueKind::Dictionary);
}

std::shared_ptr<objc::Object> modelWithJSON(objc::Class* cls, const ns::Value& json) {
  // Unusable JSON arrives as nil, which modelWithDictionary rejects because it is not a
  // dictionary.
  return modelWithDictionary(cls, OV_dictionaryWithJSON(json));
}

std::shared_ptr<objc::Object> modelWithDictionary(objc::Class* cls, const ns::Value& dictionary) {
  if (!cls || !dictionary.isDictionary())
    return nullptr;
  auto meta = OVModelMeta::metaWithClass(cls);
  // The class is settled before the instance exists, since an object cannot change its class while
  // it is being filled.
  if (meta && meta->_hasCustomClassFromDictionary) {
    if (objc::Class* c = customClassForDictionary(cls, dictionary))
      cls = c;
  }
  auto one = cls->createInstance();
  // Unlike nested models, a top-level one is thrown away when the filling answers false, which
  // also happens for a class with no mapped properties.
  if (!one || !modelSetWithDictionary(*one, dictionary))
    return nullptr;
  return one;
}

bool modelSetWithJSON(objc::Object& self, const ns::Value& json) {
  return modelSetWithDictionary(self, OV_dictionaryWithJSON(json));
}

// Stores the source text, sets the properties, then lets the transform hook decide the answer.
// Properties already set stay set when the hook answers false.
bool modelSetWithDictionary(objc::Object& self, const ns::Value& dic) {
  if (!dic.isDictionary())
    return false;
  auto meta = OVModelMeta::metaWithClass(self.isa());

  // The source first, as pretty JSON text, before anything else.
  auto text = ov::obj::JSONRepresentation(dic);
  ns::Value orgData = text ? ns::Value(std::move(*text)) : ns::Value();
  // The setter found with the metadata is used when there is one; otherwise the property is looked
  // up by name. This runs before the mapping check, so a class with no mapped keys still receives
  // the text although the answer is false.
  if (meta && meta->_orgDataSetter)
    meta->_orgDataSetter->imp(self, objc::Args(&orgData, 1));
  else
    objc::setValueForKey(self, "ov_orgData", orgData);

  if (!meta || meta->_keyMappedCount == 0)
    return false;

  // Loops over the smaller side. With 10 mapped keys and 3 entries, the 3 entries are looked up in
  // the metadata; with 3 mapped keys and 50 entries, the properties are walked and the extra
  // entries never visited.
  if (meta->_keyMappedCount >= dic.count()) {
    for (const auto& [key, value] : dic.entries()) {
      // Several properties may be mapped to one key, and the chain gives the value to each of them
      // that has a setter.
      for (const PropertyMeta* pm = meta->headForKey(key); pm; pm = pm->_next.get()) {
        if (pm->_setterMethod)
          setValueForProperty(self, value, *pm);
      }
    }
    // The lookup above goes by a single top-level key, so properties mapped to a key path or to
    // several keys need passes of their own.
    for (const auto& pm : meta->_keyPathPropertyMetas) {
      if (!pm->_setterMethod)
        continue;
      ns::Value v = valueForKeyPath(dic, *pm->_mappedToKeyPath);
      if (!v.isNil())
        setValueForProperty(self, v, *pm);
    }
    for (const auto& pm : meta->_multiKeysPropertyMetas) {
      if (!pm->_setterMethod)
        continue;
      ns::Value v = valueForMultiKeys(dic, *pm->_mappedToKeyArray);
      if (!v.isNil())
        setValueForProperty(self, v, *pm);
    }
  } else {
    for (const auto& pm : meta->_allPropertyMetas) {
      if (!pm->_setterMethod)
        continue;
      ns::Value v;
      // A list of alternative keys takes precedence over a path, and a path over a plain key.
      if (pm->_mappedToKeyArray)
        v = valueForMultiKeys(dic, *pm->_mappedToKeyArray);
      else if (pm->_mappedToKeyPath)
        v = valueForKeyPath(dic, *pm->_mappedToKeyPath);
      else if (pm->_mappedToKey)
        v = dic[*pm->_mappedToKey];
      // Nil means that the key is absent, and the property keeps its value. An explicit null is
      // not nil and goes on to be stored.
      if (!v.isNil())
        setValueForProperty(self, v, *pm);
    }
  }

  // The hook runs last, so it sees the properties already filled, and it gets the original
  // dictionary. Its answer becomes the result.
  if (meta->_hasCustomTransformFromDictionary)
    return objc::msgSend(self, OVModelHooks::transformFromDictionary(), dic).boolValue();
  return true;
}

ns::Value modelToJSONObject(const objc::Object& self) {
  ns::Value v = modelToJSONRecursive(self);
  // The transform hook may have replaced the boxed dictionary with another kind of value, so the
  // kind is checked again here.
  return v.isDictionary() || v.isArray() ? v : ns::Value();
}

std::optional<ns::Data> modelToJSONData(const objc::Object& self) {
  ns::Value v = modelToJSONObject(self);
  if (v.isNil())
    return std::nullopt;
  auto text = ns::JSON::write(v);
  if (!text.ok())
    return std::nullopt;
  return std::move(text).value();
}

std::optional<std::string> modelToJSONString(const objc::Object& self) {
  auto data = modelToJSONData(self);
  if (!data || data->empty())
    return std::nullopt;
  return ov::data::utf8String(*data);
}

ns::Value modelCopy(const ns::Value& self) {
  if (!self.isObject())
    return self;  // NSNull and Foundation values are immutable values
  auto obj = self.objectAs<objc::Object>();
  // A Foundation object is returned as it is, since the property walk is meant for models.
  if (!obj || isFoundationObject(*obj))
    return self;
  auto one = modelCopy(*obj);
  return one ? ns::Value(one) : ns::Value();
}

std::shared_ptr<objc::Object> modelCopy(const objc::Object& self) {
  // Made from the object's actual class, so a subclass instance passed as its base is copied as
  // the subclass.
  auto one = self.isa()->createInstance();
  if (!one)
    return nullptr;
  auto meta = OVModelMeta::metaWithClass(self.isa());
  if (!meta)
    return one;
  for (const auto& pm : meta->_allPropertyMetas) {
    // A property needs both accessors to be copied; a read-only one keeps whatever the new
    // instance starts with.
    if (!pm->_getterMethod || !pm->_setterMethod)
      continue;
    switch (pm->kind()) {
      case OVEncodingTypeStruct:
      case OVEncodingTypeUnion: {
        // Structs and unions go through key-value coding, read under the getter's name and written
        // under the property's name.
        ns::Value v = objc::valueForKey(self, pm->_info->getter());
        if (!v.isNil())
          objc::setValueForKey(*one, pm->_name, v);
        break;
      }
      case OVEncodingTypeObject:
      case OVEncodingTypeClass:
      case OVEncodingTypeBlock:
      case OVEncodingTypeSEL:
      case OVEncodingTypePointer:
      case OVEncodingTypeCString:
        callSetter(*one, *pm, callGetter(self, *pm));
        break;
      default:
        if (pm->_isCNumber)
          callSetter(*one, *pm, callGetter(self, *pm));
        break;
    }
  }
  return one;
}

void modelEncodeWithCoder(const objc::Object& self, ns::Coder* coder) {
  if (!coder)
    return;
  if (isFoundationObject(self)) {
    if (auto* coding = dynamic_cast<const ns::Coding*>(&self))
      coding->encodeWithCoder(*coder);
    return;
  }
  auto meta = OVModelMeta::metaWithClass(self.isa());
  if (!meta)
    return;
  const auto& f = objc::foundation();
  for (const auto& pm : meta->_allPropertyMetas) {
    if (!pm->_getterMethod)
      continue;
    if (pm->_isCNumber) {
      ns::Value v = callGetter(self, *pm);
      // A number that is not finite is not archived, and on decoding the missing entry leaves the
      // property at its initial value.
      if (v.isFloating() && !std::isfinite(v.doubleValue()))
        continue;
      coder->encodeValue(v, pm->_name);
      continue;
    }
    switch (pm->kind()) {
      case OVEncodingTypeObject: {
        ns::Value v = callGetter(self, *pm);
        // Foundation properties are taken without a test; an object of another class must support
        // coding.
        if (v.isNil() || !(pm->_nsType || canEncode(v)))
          break;
        // NSNumber is a subclass of NSValue, so both tests are needed to skip boxed structs and
        // pointers while still archiving numbers.
        if (objc::isKindOf(v, f.NSValue) && !objc::isKindOf(v, f.NSNumber))
          break;
        coder->encodeValue(v, pm->_name);
        break;
      }
      case OVEncodingTypeSEL: {
        ns::Value v = callGetter(self, *pm);
        if (v.isString())
          coder->encodeValue(v, pm->_name);
        break;
      }
      case OVEncodingTypeStruct:
      case OVEncodingTypeUnion: {
        // A struct is archived only if it can be read by key and its type suits a keyed archiver.
        if (!pm->_isKVCCompatible || !pm->_isStructAvailableForKeyedArchiver)
          break;
        ns::Value v = objc::valueForKey(self, pm->_info->getter());
        if (!v.isNil())
          coder->encodeValue(v, pm->_name);
        break;
      }
      default:
        break;
    }
  }
}

objc::Object& modelInitWithCoder(objc::Object& self, const ns::Coder* coder) {
  if (!coder || isFoundationObject(self))
    return self;
  auto meta = OVModelMeta::metaWithClass(self.isa());
  if (!meta)
    return self;
  for (const auto& pm : meta->_allPropertyMetas) {
    if (!pm->_setterMethod)
      continue;
    const ns::Value& v = coder->decodeValue(pm->_name);
    if (pm->_isCNumber) {
      // Without an archived number the setter is not called, so a default set at creation
      // survives.
      if (v.isNumber() || v.objectAs<objc::DecimalNumber>())
        setNumberToProperty(self, v, *pm);
      continue;
    }
    switch (pm->kind()) {
      case OVEncodingTypeObject:
        // Objects differ from numbers here: the setter is called with whatever was decoded, so a
        // nil replaces a default.
        callSetter(self, *pm, v);
        break;
      case OVEncodingTypeSEL:
        if (v.isString())
          callSetter(self, *pm, v);
        break;
      case OVEncodingTypeStruct:
      case OVEncodingTypeUnion:
        if (pm->_isKVCCompatible && !v.isNil())
          objc::setValueForKey(self, pm->_name, v);
        break;
      default:
        break;
    }
  }
  return self;
}

// Combines the property hashes with XOR, so the order of the properties does not affect the
// result.
uint64_t modelHash(const objc::Object& self) {
  if (isFoundationObject(self))
    return self.hash();
  auto meta = OVModelMeta::metaWithClass(self.isa());
  uint64_t value = 0;
  size_t count = 0;
  if (meta) {
    for (const auto& pm : meta->_allPropertyMetas) {
      // This flag is the only test before callGetter, which itself checks nothing, so a property
      // carrying it must have a getter. modelIsEqual depends on the same rule.
      if (!pm->_isKVCCompatible)
        continue;
      value ^= objc::hashOf(callGetter(self, *pm));
      ++count;
    }
  }
  // With no property to hash, the address serves instead and tells instances apart.
  return count ? value : reinterpret_cast<uintptr_t>(&self);
}

bool modelIsEqual(const objc::Object& self, const ns::Value& other) {
  auto otherObj = other.objectAs<objc::Object>();
  if (otherObj.get() == &self)
    return true;
  // The classes must be identical; an instance of a subclass is never equal to one of its base.
  if (!otherObj || otherObj->isa() != self.isa())
    return false;
  if (isFoundationObject(self))
    return self.isEqual(*otherObj);
  // Differing hashes settle the matter before any property is read, so a class with its own hash
  // must give equal hashes to objects it wants treated as equal.
  if (self.hash() != otherObj->hash())
    return false;
  auto meta = OVModelMeta::metaWithClass(self.isa());
  if (!meta)
    return true;
  for (const auto& pm : meta->_allPropertyMetas) {
    if (!pm->_isKVCCompatible)
      continue;
    ns::Value a = callGetter(self, *pm);
    ns::Value b = callGetter(*otherObj, *pm);
    // Two nils match; a nil on one side only makes the objects differ.
    if (a.isNil() && b.isNil())
      continue;
    if (a.isNil() || b.isNil() || !(a == b))
      return false;
  }
  return true;
}

ns::Value modelArrayWithClassJson(objc::Class* cls, const ns::Value& json) {
  return modelArrayWithClassArray(cls, jsonContainer(json, ns::ValueKind::Array));
}

// Elements that are not dictionaries or give no model are skipped, so the result can be shorter
// than the input. An empty array gives an empty array, while an input that is not an array gives
// nil.
ns::Value modelArrayWithClassArray(objc::Class* cls, const ns::Value& array) {
  if (!cls || !array.isArray())
    return ns::Value();
  ns::Value::Array out;
  out.reserve(array.count());
  for (const auto& e : array.items()) {
    if (!e.isDictionary())
      continue;
    if (auto one = modelWithDictionary(cls, e))
      out.push_back(ns::Value(one));
  }
  return ns::Value::array(std::move(out));
}

ns::Value modelDictionaryWithClassJson(objc::Class* cls, const ns::Value& json) {
  return modelDictionaryWithClassDictionary(cls, jsonContainer(json, ns::ValueKind::Dictionary));
}

ns::Value modelDictionaryWithClassDictionary(objc::Class* cls, const ns::Value& dictionary) {
  if (!cls || !dictionary.isDictionary())
    return ns::Value();
  ns::Value::Dictionary out;
  for (const auto& [key, value] : dictionary.entries()) {
    // No check of the value's kind is needed, because modelWithDictionary answers nullptr for
    // anything but a dictionary; the key is then left out.
    if (auto one = modelWithDictionary(cls, value))
      out.emplace_back(key, ns::Value(one));
  }
  return ns::Value::dict(std::move(out));
}
