/*
 * Works out, for one class, which keys feed which properties. metaWithClass hands out a cached
 * result or has initWithClass build one, which asks the class for its hooks, walks the class infos
 * upward, and lets metaWithClassInfo describe the properties that pass the filters. addToChain
 * then files those properties under their keys. Custom mappings are filed before the own-name
 * fallback, and the byName table links the two steps: it holds the properties that no mapping has
 * claimed yet.
 */
#include "kit/OVModelMeta.h"

#include <set>
#include <unordered_set>

#include "platform/objc/Foundation.h"
#include "platform/objc/Runtime.h"

uint64_t OVClassGetNSType(const objc::Class* cls) {
  if (!cls)
    return OVEncodingTypeNSUnknown;
  const auto& f = objc::foundation();
  // The first match wins, so a subclass must stand before its superclass. With NSNumber ahead of
  // NSDecimalNumber, a decimal class would be reported as NSNumber.
  const std::pair<objc::Class*, uint64_t> order[] = {
      {f.NSMutableString, OVEncodingTypeNSMutableString},
      {f.NSString, OVEncodingTypeNSString},
      {f.NSDecimalNumber, OVEncodingTypeNSDecimalNumber},
      {f.NSNumber, OVEncodingTypeNSNumber},
      {f.NSValue, OVEncodingTypeNSValue},
      {f.NSMutableData, OVEncodingTypeNSMutableData},
      {f.NSData, OVEncodingTypeNSData},
      {f.NSDate, OVEncodingTypeNSDate},
      {f.NSURL, OVEncodingTypeNSURL},
      {f.NSMutableArray, OVEncodingTypeNSMutableArray},
      {f.NSArray, OVEncodingTypeNSArray},
      {f.NSMutableDictionary, OVEncodingTypeNSMutableDictionary},
      {f.NSDictionary, OVEncodingTypeNSDictionary},
      {f.NSMutableSet, OVEncodingTypeNSMutableSet},
      {f.NSSet, OVEncodingTypeNSSet},
  };
  for (const auto& [c, type] : order) {
    if (cls->isSubclassOf(c))
      return type;
  }
  return OVEncodingTypeNSUnknown;
}

objc::SEL OVModelHooks::blacklist() {
  static const objc::SEL s = objc::sel_registerName("modelPropertyBlacklist");
  return s;
}
objc::SEL OVModelHooks::whitelist() {
  static const objc::SEL s = objc::sel_registerName("modelPropertyWhitelist");
  return s;
}
objc::SEL OVModelHooks::genericClass() {
  static const objc::SEL s = objc::sel_registerName("modelContainerPropertyGenericClass");
  return s;
}
objc::SEL OVModelHooks::propertyMapper() {
  static const objc::SEL s = objc::sel_registerName("modelCustomPropertyMapper");
  return s;
}
// The trailing colon is part of the selector and marks its one argument; without it the lookup
// would ask for a different method.
objc::SEL OVModelHooks::classForDictionary() {
  static const objc::SEL s = objc::sel_registerName("modelCustomClassForDictionary:");
  return s;
}
objc::SEL OVModelHooks::transformFromDictionary() {
  static const objc::SEL s = objc::sel_registerName("modelCustomTransformFromDictionary:");
  return s;
}
objc::SEL OVModelHooks::transformToDictionary() {
  static const objc::SEL s = objc::sel_registerName("modelCustomTransformToDictionary:");
  return s;
}

namespace {

// Compares the whole encoding text, so both the struct's name and its field types must match. The
// "f" rows are float layouts and the "d" rows double ones; a struct of another name with the same
// fields is not accepted.
bool isArchivableStruct(const std::string& encoding) {
  static const std::unordered_set<std::string> kTypes = {
      "{CGSize=ff}",
      "{CGPoint=ff}",
      "{CGRect={CGPoint=ff}{CGSize=ff}}",
      "{CGAffineTransform=ffffff}",
      "{UIEdgeInsets=ffff}",
      "{UIOffset=ff}",
      "{CGSize=dd}",
      "{CGPoint=dd}",
      "{CGRect={CGPoint=dd}{CGSize=dd}}",
      "{CGAffineTransform=dddddd}",
      "{UIEdgeInsets=dddd}",
      "{UIOffset=dd}",
  };
  return kTypes.count(encoding) != 0;
}

// Splits at every dot and keeps empty parts: "a.b" gives "a" and "b", "a..b" gives "a", "" and
// "b", and a key without a dot gives itself as the single part, which callers use to tell a plain
// key from a path.
std::vector<std::string> splitKey(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = key.find('.', start);
    // On the last part dot is npos, so the count is huge and substr clamps it to the end of the
    // text.
    parts.push_back(key.substr(start, dot - start));
    if (dot == std::string::npos)
      break;
    start = dot + 1;
  }
  return parts;
}

// The names of an array hook's answer; nullopt when the answer is not an array.
std::optional<std::set<std::string>> nameSet(const ns::Value& v) {
  if (!v.isArray())
    return std::nullopt;
  // Items that are not strings are skipped. An empty array still gives an empty set rather than
  // nullopt, and for a whitelist that difference matters: the empty set shuts out every property,
  // nullopt none.
  std::set<std::string> names;
  for (const auto& item : v.items()) {
    if (item.isString())
      names.insert(item.string());
  }
  return names;
}

}  // namespace

std::shared_ptr<OVModelPropertyMeta> OVModelPropertyMeta::metaWithClassInfo(
    const OVClassInfo& classInfo,
    std::shared_ptr<const OVClassPropertyInfo> propertyInfo,
    objc::Class* generic) {
  auto meta = std::make_shared<OVModelPropertyMeta>();
  meta->_name = propertyInfo->name();
  meta->_type = propertyInfo->type();
  meta->_genericCls = generic;
  // The kind decides which fields get filled: _nsType for objects only, _isCNumber for the rest.
  // The number test is a range check, so it depends on the numeric kinds lying together between
  // Bool and LongDouble.
  const uint64_t kind = meta->kind();
  if (kind == OVEncodingTypeObject)
    meta->_nsType = OVClassGetNSType(propertyInfo->cls());
  else
    meta->_isCNumber = kind >= OVEncodingTypeBool && kind <= OVEncodingTypeLongDouble;
  if (kind == OVEncodingTypeStruct)
    meta->_isStructAvailableForKeyedArchiver = isArchivableStruct(propertyInfo->typeEncoding());
  meta->_cls = propertyInfo->cls();

  // With a generic class, the hook is looked for on that class instead of the property's own.
  // Otherwise only a class of no Foundation kind is asked, which is why _nsType has to be set
  // before this point.
  if (generic) {
    meta->_hasCustomClassFromDictionary =
        generic->respondsToSelector(OVModelHooks::classForDictionary());
  } else if (meta->_cls && meta->_nsType == OVEncodingTypeNSUnknown) {
    meta->_hasCustomClassFromDictionary =
        meta->_cls->respondsToSelector(OVModelHooks::classForDictionary());
  }

  // An accessor is recorded only if the class really has the method, so a non-null _getter or
  // _setter always comes with its Method. initWithClass drops a property that ends up with
  // neither.
  objc::Class* cls = classInfo.cls();
  if (!propertyInfo->getter().empty()) {
    objc::SEL sel = objc::sel_registerName(propertyInfo->getter());
    if (const objc::Method* m = cls->getInstanceMethod(sel)) {
      meta->_getter = sel;
      meta->_getterMethod = m;
    }
  }
  if (!propertyInfo->setter().empty()) {
    objc::SEL sel = objc::sel_registerName(propertyInfo->setter());
    if (const objc::Method* m = cls->getInstanceMethod(sel)) {
      meta->_setter = sel;
      meta->_setterMethod = m;
    }
  }

  // Needs both accessors and a listed kind; kinds that fall to the default, long double among
  // them, leave the flag false.
  if (meta->_getter && meta->_setter) {
    switch (kind) {
      case OVEncodingTypeBool:
      case OVEncodingTypeInt8:
      case OVEncodingTypeUInt8:
      case OVEncodingTypeInt16:
      case OVEncodingTypeUInt16:
      case OVEncodingTypeInt32:
      case OVEncodingTypeUInt32:
      case OVEncodingTypeInt64:
      case OVEncodingTypeUInt64:
      case OVEncodingTypeFloat:
      case OVEncodingTypeDouble:
      case OVEncodingTypeObject:
      case OVEncodingTypeClass:
      case OVEncodingTypeBlock:
      case OVEncodingTypeStruct:
      case OVEncodingTypeUnion:
        meta->_isKVCCompatible = true;
        break;
      default:
        break;
    }
  }
  // Moved last because the code above still reads propertyInfo.
  meta->_info = std::move(propertyInfo);
  return meta;
}

const OVModelPropertyMeta* OVModelMeta::headForKey(std::string_view key) const {
  auto it = stringKeys_.find(key);
  return it == stringKeys_.end() ? nullptr : _mapper[it->second].head.get();
}

// Puts meta at the front of the chain for its key, or starts a new entry. If a and then b map to
// "id", the entry's head is b and b's _next is a. A meta has a single _next, so it may be added
// only once.
void OVModelMeta::addToChain(const ns::Value& key, const PropertyMetaPtr& meta) {
  if (key.isString()) {
    auto it = stringKeys_.find(key.string());
    if (it != stringKeys_.end()) {
      meta->_next = _mapper[it->second].head;
      _mapper[it->second].head = meta;
      return;
    }
    // Stores the position in _mapper, not a pointer, so it stays valid when the vector grows;
    // entries must therefore never be removed or reordered.
    stringKeys_.emplace(key.string(), _mapper.size());
    _mapper.push_back({key, meta});
    return;
  }
  // Key lists are not in stringKeys_, so they are found by comparing whole values, and headForKey
  // cannot reach them.
  for (auto& entry : _mapper) {
    if (entry.key == key) {
      meta->_next = entry.head;
      entry.head = meta;
      return;
    }
  }
  _mapper.push_back({key, meta});
}

std::shared_ptr<OVModelMeta> OVModelMeta::initWithClass(objc::Class* cls) {
  auto classInfo = OVClassInfo::classInfoWithClass(cls);
  if (!classInfo)
    return nullptr;
  auto meta = std::make_shared<OVModelMeta>();
  meta->_classInfo = classInfo;

  std::optional<std::set<std::string>> blacklist, whitelist;
  if (cls->respondsToSelector(OVModelHooks::blacklist()))
    blacklist = nameSet(objc::msgSend(*cls, OVModelHooks::blacklist()));
  if (cls->respondsToSelector(OVModelHooks::whitelist()))
    whitelist = nameSet(objc::msgSend(*cls, OVModelHooks::whitelist()));

  std::unordered_map<std::string, objc::Class*> genericMapper;
  if (cls->respondsToSelector(OVModelHooks::genericClass())) {
    ns::Value generic = objc::msgSend(*cls, OVModelHooks::genericClass());
    for (const auto& [name, value] : generic.entries()) {
      // The hook may answer with a class or a class name. A name that resolves to no class is left
      // out, and the property then counts as having no generic class.
      objc::Class* c = objc::classFromValue(value);
      if (!c && value.isString())
        c = objc::getClass(value.string());
      if (c)
        genericMapper[name] = c;
    }
  }

  // Own and inherited properties; the root class's never take part.
  std::vector<PropertyMetaPtr> collected;
  std::unordered_map<std::string, PropertyMetaPtr> byName;
  // Goes from the class up towards the root, so when a name occurs twice the subclass's usable
  // property is kept and the inherited one is skipped by the byName test.
  for (auto info = classInfo; info && info->superCls(); info = info->superClassInfo()) {
    auto properties = info->propertyInfos();
    if (!properties)
      continue;
    for (const auto& [name, propertyInfo] : *properties) {
      if (name.empty())
        continue;
      if (blacklist && blacklist->count(name))
        continue;
      if (whitelist && !whitelist->count(name))
        continue;
      auto it = genericMapper.find(name);
      // Inherited properties get a fresh meta for each mapped class, so the _next links and keys
      // set below never leak into another class's meta.
      auto pm = OVModelPropertyMeta::metaWithClassInfo(
          *info, propertyInfo, it == genericMapper.end() ? nullptr : it->second);
      if (pm->_name.empty() || (!pm->_getter && !pm->_setter) || byName.count(pm->_name))
        continue;
      byName.emplace(pm->_name, pm);
      collected.push_back(pm);
    }
  }
  meta->_allPropertyMetas = collected;

  if (cls->respondsToSelector(OVModelHooks::propertyMapper())) {
    ns::Value mapper = objc::msgSend(*cls, OVModelHooks::propertyMapper());
    for (const auto& [name, mapping] : mapper.entries()) {
      auto it = byName.find(name);
      if (it == byName.end())
        continue;
      PropertyMetaPtr pm = it->second;
      // Claims the property before looking at the mapping, so an empty or unusable mapping also
      // keeps it out of the own-name fallback. pm was copied first because erase invalidates the
      // iterator.
      byName.erase(it);
      if (mapping.isString() && !mapping.string().empty()) {
        pm->_mappedToKey = mapping.string();
        auto parts = splitKey(mapping.string());
        if (parts.size() > 1) {
          pm->_mappedToKeyPath = std::move(parts);
          meta->_keyPathPropertyMetas.push_back(pm);
        }
        meta->addToChain(mapping, pm);
      } else if (mapping.isArray()) {
        std::vector<std::vector<std::string>> keys;
        for (const auto& one : mapping.items()) {
          if (!one.isString() || one.string().empty())
            continue;
          auto parts = splitKey(one.string());
          // The first usable key also fills the single-key fields. For ["id", "user.uid"],
          // _mappedToKey is "id", _mappedToKeyPath stays unset, and the list holds {"id"} and
          // {"user", "uid"}.
          if (keys.empty()) {
            pm->_mappedToKey = one.string();
            if (parts.size() > 1)
              pm->_mappedToKeyPath = parts;
          }
          keys.push_back(std::move(parts));
        }
        if (!keys.empty()) {
          pm->_mappedToKeyArray = std::move(keys);
          meta->_multiKeysPropertyMetas.push_back(pm);
          meta->addToChain(mapping, pm);
        }
      }
      // Anything else maps the property to no key at all.
    }
  }

  // Walks collected instead of byName to follow the order of collection. Coming after the custom
  // mappings, an own-name property goes to the front: with title mapped to "name" and a property
  // called name, the chain is name, then title.
  for (const auto& pm : collected) {
    if (!byName.count(pm->_name))
      continue;
    pm->_mappedToKey = pm->_name;
    meta->addToChain(ns::Value(pm->_name), pm);
  }

  meta->_keyMappedCount = meta->_allPropertyMetas.size();
  meta->_nsType = OVClassGetNSType(cls);
  meta->_hasCustomClassFromDictionary = cls->respondsToSelector(OVModelHooks::classForDictionary());
  // These two hooks are instance methods, so the question is put to the instances;
  // respondsToSelector on the class would look for class methods.
  meta->_hasCustomTransformFromDictionary =
      cls->instancesRespondToSelector(OVModelHooks::transformFromDictionary());
  meta->_hasCustomTransformToDictionary =
      cls->instancesRespondToSelector(OVModelHooks::transformToDictionary());
  static const objc::SEL orgDataSetter = objc::sel_registerName("setOv_orgData:");
  meta->_orgDataSetter = cls->getInstanceMethod(orgDataSetter);
  return meta;
}

std::shared_ptr<const OVModelMeta> OVModelMeta::metaWithClass(objc::Class* cls) {
  if (!cls)
    return nullptr;
  struct Cache {
    std::mutex mutex;
    std::unordered_map<objc::Class*, std::shared_ptr<const OVModelMeta>> metas;
  };
  static Cache* cache = new Cache;  // kept for the process
  {
    std::lock_guard lock(cache->mutex);
    auto it = cache->metas.find(cls);
    if (it != cache->metas.end())
      return it->second;
  }
  // Built without holding the lock, because the hooks run class code that may itself call
  // metaWithClass, and the mutex is not recursive. Two threads may thus both build a meta for one
  // class; the later store replaces the earlier, which stays alive for whoever holds it.
  std::shared_ptr<const OVModelMeta> meta = initWithClass(cls);
  if (meta) {
    std::lock_guard lock(cache->mutex);
    cache->metas[cls] = meta;
  }
  return meta;
}
