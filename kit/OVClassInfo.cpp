/*
 * Reads a class's ivars, methods and properties from the runtime into maps keyed by name, decodes
 * their type encodings into bit flags, and caches the result. classInfoWithClass is the way in: a
 * cached info is refreshed if setNeedUpdate marked it, otherwise initWithClass builds one and goes
 * on up the superclass chain. The cache's mutex guards the maps of infos, and an info's own mutex
 * guards its member maps and flag; where both are held, the cache's is taken first.
 */
#include "kit/OVClassInfo.h"

#include <unordered_map>

#include "platform/objc/TypeEncoding.h"

// The result joins one kind with the qualifiers before it: "r^v" gives the const flag and the
// pointer kind, and the pointed-to type is not looked at.
uint64_t OVTypeOfEncoding(const char* typeEncoding) {
  if (!typeEncoding || !*typeEncoding)
    return OVEncodingTypeUnknown;
  const char* t = typeEncoding;
  uint64_t qualifier = 0;
  // Qualifiers may be stacked, so they are gathered until another character, or the terminating
  // zero, is met.
  for (bool more = true; more;) {
    switch (*t) {
      case 'r':
        qualifier |= OVEncodingTypeQualifierConst;
        ++t;
        break;
      case 'n':
        qualifier |= OVEncodingTypeQualifierIn;
        ++t;
        break;
      case 'N':
        qualifier |= OVEncodingTypeQualifierInout;
        ++t;
        break;
      case 'o':
        qualifier |= OVEncodingTypeQualifierOut;
        ++t;
        break;
      case 'O':
        qualifier |= OVEncodingTypeQualifierBycopy;
        ++t;
        break;
      case 'R':
        qualifier |= OVEncodingTypeQualifierByref;
        ++t;
        break;
      case 'V':
        qualifier |= OVEncodingTypeQualifierOneway;
        ++t;
        break;
      default:
        more = false;
        break;
    }
  }
  if (!*t)
    return qualifier;
  uint64_t kind = OVEncodingTypeUnknown;
  switch (*t) {
    case 'v':
      kind = OVEncodingTypeVoid;
      break;
    case 'B':
      kind = OVEncodingTypeBool;
      break;
    case 'c':
      kind = OVEncodingTypeInt8;
      break;
    case 'C':
      kind = OVEncodingTypeUInt8;
      break;
    case 's':
      kind = OVEncodingTypeInt16;
      break;
    case 'S':
      kind = OVEncodingTypeUInt16;
      break;
    case 'i':
    // On 64-bit Apple platforms a C long is encoded as q, so l and L count as 32-bit here.
    case 'l':
      kind = OVEncodingTypeInt32;
      break;
    case 'I':
    case 'L':
      kind = OVEncodingTypeUInt32;
      break;
    case 'q':
      kind = OVEncodingTypeInt64;
      break;
    case 'Q':
      kind = OVEncodingTypeUInt64;
      break;
    case 'f':
      kind = OVEncodingTypeFloat;
      break;
    case 'd':
      kind = OVEncodingTypeDouble;
      break;
    case 'D':
      kind = OVEncodingTypeLongDouble;
      break;
    case '#':
      kind = OVEncodingTypeClass;
      break;
    case ':':
      kind = OVEncodingTypeSEL;
      break;
    case '*':
      kind = OVEncodingTypeCString;
      break;
    case '^':
      kind = OVEncodingTypePointer;
      break;
    case '[':
      kind = OVEncodingTypeCArray;
      break;
    case '(':
      kind = OVEncodingTypeUnion;
      break;
    case '{':
      kind = OVEncodingTypeStruct;
      break;
    case '@':
      // "@?" with nothing after it is a block. t[2] is read only once t[1] is known to be '?', so
      // the test stays inside the string.
      kind = (t[1] == '?' && t[2] == '\0') ? OVEncodingTypeBlock : OVEncodingTypeObject;
      break;
    default:
      break;
  }
  return kind | qualifier;
}

std::shared_ptr<OVClassIvarInfo> OVClassIvarInfo::initWithIvar(const objc::Ivar* ivar) {
  if (!ivar)
    return nullptr;
  auto info = std::make_shared<OVClassIvarInfo>();
  info->ivar_ = ivar;
  info->name_ = ivar->name;
  info->offset_ = ivar->offset;
  info->typeEncoding_ = ivar->typeEncoding;
  info->type_ = OVTypeOfEncoding(ivar->typeEncoding.c_str());
  return info;
}

std::shared_ptr<OVClassMethodInfo> OVClassMethodInfo::initWithMethod(const objc::Method* method) {
  if (!method)
    return nullptr;
  auto info = std::make_shared<OVClassMethodInfo>();
  info->method_ = method;
  info->sel_ = method->sel;
  // This points into the method itself, so it is valid only as long as the method is.
  info->imp_ = &method->imp;
  info->name_ = method->name();
  info->typeEncoding_ = method->typeEncoding;
  info->returnTypeEncoding_ = objc::methodReturnType(method->typeEncoding);
  info->argumentTypeEncodings_ = objc::methodArgumentTypes(method->typeEncoding);
  return info;
}

std::shared_ptr<OVClassPropertyInfo> OVClassPropertyInfo::initWithProperty(
    const objc::Property* property) {
  if (!property)
    return nullptr;
  auto info = std::make_shared<OVClassPropertyInfo>();
  info->property_ = property;
  info->name_ = property->name;
  uint64_t type = 0;
  for (const auto& a : property->attributeList) {
    switch (a.name[0]) {
      case 'T': {
        info->typeEncoding_ = a.value;
        // Assigned, not or-ed, so flags set before this attribute would be lost; property
        // attribute lists put T first.
        type = OVTypeOfEncoding(a.value.c_str());
        // Four characters is the shortest named form, @"A"; a bare @ has no name. For @"NSString",
        // 11 characters, substr skips two and takes 8.
        if ((type & OVEncodingTypeMask) == OVEncodingTypeObject && a.value.size() >= 4) {
          // @"Name": the class of that name, if there is one.
          info->cls_ = objc::getClass(std::string_view(a.value).substr(2, a.value.size() - 3));
        }
        break;
      }
      case 'V':
        info->ivarName_ = a.value;
        break;
      case 'G':
        type |= OVEncodingTypePropertyCustomGetter;
        info->getter_ = a.value;
        break;
      case 'S':
        type |= OVEncodingTypePropertyCustomSetter;
        info->setter_ = a.value;
        break;
      case 'R':
        type |= OVEncodingTypePropertyReadonly;
        break;
      case 'C':
        type |= OVEncodingTypePropertyCopy;
        break;
      case '&':
        type |= OVEncodingTypePropertyRetain;
        break;
      case 'N':
        type |= OVEncodingTypePropertyNonatomic;
        break;
      case 'W':
        type |= OVEncodingTypePropertyWeak;
        break;
      case 'D':
        type |= OVEncodingTypePropertyDynamic;
        break;
      default:
        break;
    }
  }
  info->type_ = type;
  if (!info->name_.empty()) {
    // Attributes name custom accessors, so the defaults are worked out from the property name:
    // "title" gives "title" and "setTitle:". Just ASCII a to z is raised, so "_id" gives
    // "set_id:". A readonly property gets a setter name too.
    if (info->getter_.empty())
      info->getter_ = info->name_;
    if (info->setter_.empty()) {
      std::string s = info->name_;
      if (s[0] >= 'a' && s[0] <= 'z')
        s[0] = static_cast<char>(s[0] - 'a' + 'A');
      info->setter_ = "set" + s + ":";
    }
  }
  return info;
}

namespace {

struct InfoCache {
  std::mutex mutex;
  std::unordered_map<objc::Class*, std::shared_ptr<OVClassInfo>> classes;
  std::unordered_map<objc::Class*, std::shared_ptr<OVClassInfo>> metas;
};

InfoCache& infoCache() {
  static InfoCache* cache = new InfoCache;  // kept for the process
  return *cache;
}

}  // namespace

std::shared_ptr<OVClassInfo> OVClassInfo::classInfoWithClass(objc::Class* cls) {
  if (!cls)
    return nullptr;
  InfoCache& cache = infoCache();
  {
    std::lock_guard lock(cache.mutex);
    auto& map = cls->isMeta() ? cache.metas : cache.classes;
    auto it = map.find(cls);
    if (it != map.end()) {
      // Refreshing under the cache lock keeps two callers of this method from rebuilding the same
      // info at once.
      if (it->second->needUpdate())
        it->second->_update();
      return it->second;
    }
  }
  // Built outside the lock, because initWithClass calls back here for the superclass and a
  // std::mutex must not be locked twice by one thread. Two threads can therefore both build an
  // info for a class; the later store replaces the earlier one in the cache.
  auto info = initWithClass(cls);
  if (!info)
    return nullptr;
  std::lock_guard lock(cache.mutex);
  (info->isMeta() ? cache.metas : cache.classes)[cls] = info;
  return info;
}

std::shared_ptr<OVClassInfo> OVClassInfo::classInfoWithClassName(std::string_view name) {
  return classInfoWithClass(objc::getClass(name));
}

std::shared_ptr<OVClassInfo> OVClassInfo::initWithClass(objc::Class* cls) {
  if (!cls)
    return nullptr;
  auto info = std::make_shared<OVClassInfo>();
  info->cls_ = cls;
  info->superCls_ = cls->superclass();
  info->isMeta_ = cls->isMeta();
  if (!info->isMeta_)
    info->metaCls_ = objc::getMetaClass(cls->name());
  info->name_ = cls->name();
  info->_update();
  // Null at the top of the chain, which ends the recursion. A later refresh leaves this link, the
  // name and the metaclass as they are.
  info->superClassInfo_ = classInfoWithClass(info->superCls_);
  return info;
}

// Marks the info as stale; the rebuild waits until classInfoWithClass next finds it in the cache.
void OVClassInfo::setNeedUpdate() {
  std::lock_guard lock(mutex_);
  needUpdate_ = true;
}

bool OVClassInfo::needUpdate() const {
  std::lock_guard lock(mutex_);
  return needUpdate_;
}

// The returned map is a snapshot: a refresh swaps in a new map and leaves this one unchanged for
// whoever holds it. Null means the class had no ivars at the last update; the method and property
// getters work the same way.
std::shared_ptr<const OVClassInfo::InfoMap<OVClassIvarInfo>> OVClassInfo::ivarInfos() const {
  std::lock_guard lock(mutex_);
  return ivarInfos_;
}

std::shared_ptr<const OVClassInfo::InfoMap<OVClassMethodInfo>> OVClassInfo::methodInfos() const {
  std::lock_guard lock(mutex_);
  return methodInfos_;
}

std::shared_ptr<const OVClassInfo::InfoMap<OVClassPropertyInfo>> OVClassInfo::propertyInfos()
    const {
  std::lock_guard lock(mutex_);
  return propertyInfos_;
}

void OVClassInfo::_update() {
  // Built from the class's current member lists, then published at once.
  std::shared_ptr<InfoMap<OVClassMethodInfo>> methods;
  std::shared_ptr<InfoMap<OVClassPropertyInfo>> properties;
  std::shared_ptr<InfoMap<OVClassIvarInfo>> ivars;
  auto methodList = cls_->copyMethodList();
  if (!methodList.empty()) {
    methods = std::make_shared<InfoMap<OVClassMethodInfo>>();
    for (auto* m : methodList) {
      auto info = OVClassMethodInfo::initWithMethod(m);
      // A repeated name keeps the entry seen last; unnamed entries are skipped.
      if (info && !info->name().empty())
        (*methods)[info->name()] = std::move(info);
    }
  }
  auto propertyList = cls_->copyPropertyList();
  if (!propertyList.empty()) {
    properties = std::make_shared<InfoMap<OVClassPropertyInfo>>();
    for (auto* p : propertyList) {
      auto info = OVClassPropertyInfo::initWithProperty(p);
      if (info && !info->name().empty())
        (*properties)[info->name()] = std::move(info);
    }
  }
  auto ivarList = cls_->copyIvarList();
  if (!ivarList.empty()) {
    ivars = std::make_shared<InfoMap<OVClassIvarInfo>>();
    for (auto* i : ivarList) {
      auto info = OVClassIvarInfo::initWithIvar(i);
      if (info && !info->name().empty())
        (*ivars)[info->name()] = std::move(info);
    }
  }
  // Locked after the building is done, so readers wait just for the assignments below.
  std::lock_guard lock(mutex_);
  methodInfos_ = std::move(methods);
  propertyInfos_ = std::move(properties);
  ivarInfos_ = std::move(ivars);
  needUpdate_ = false;
}
