#pragma once
// Per-class mapping metadata, built once per class from its class infos and
// its optional hooks, and cached for the process: which properties take part,
// their types and Foundation kinds, the JSON key, key path or key list of each
// (properties sharing a key are chained), and which hooks the class has.
//
// Hooks a model class may implement (class methods unless noted), found by
// responds-to tests:
//   modelPropertyBlacklist              -> array of property names
//   modelPropertyWhitelist              -> array of property names
//   modelContainerPropertyGenericClass  -> dictionary name -> class or class name
//   modelCustomPropertyMapper           -> dictionary name -> key text or array of keys
//   modelCustomClassForDictionary:      dictionary -> class
//   modelCustomTransformFromDictionary: (instance) dictionary -> bool
//   modelCustomTransformToDictionary:   (instance) OVDictionaryBox -> bool
// A key containing "." is a key path into nested dictionaries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/OVClassInfo.h"
#include "platform/foundation/Value.h"
#include "platform/objc/Class.h"

// Foundation kinds of a class, tested in this order: mutable before
// immutable, NSDecimalNumber before NSNumber before NSValue.
inline constexpr uint64_t OVEncodingTypeNSUnknown = 0;
inline constexpr uint64_t OVEncodingTypeNSString = 1;
inline constexpr uint64_t OVEncodingTypeNSMutableString = 2;
inline constexpr uint64_t OVEncodingTypeNSValue = 3;
inline constexpr uint64_t OVEncodingTypeNSNumber = 4;
inline constexpr uint64_t OVEncodingTypeNSDecimalNumber = 5;
inline constexpr uint64_t OVEncodingTypeNSData = 6;
inline constexpr uint64_t OVEncodingTypeNSMutableData = 7;
inline constexpr uint64_t OVEncodingTypeNSDate = 8;
inline constexpr uint64_t OVEncodingTypeNSURL = 9;
inline constexpr uint64_t OVEncodingTypeNSArray = 10;
inline constexpr uint64_t OVEncodingTypeNSMutableArray = 11;
inline constexpr uint64_t OVEncodingTypeNSDictionary = 12;
inline constexpr uint64_t OVEncodingTypeNSMutableDictionary = 13;
inline constexpr uint64_t OVEncodingTypeNSSet = 14;
inline constexpr uint64_t OVEncodingTypeNSMutableSet = 15;

// The Foundation kind of a class (0 for other classes and Nil).
uint64_t OVClassGetNSType(const objc::Class* cls);

// The hook selectors.
struct OVModelHooks {
  static objc::SEL blacklist();
  static objc::SEL whitelist();
  static objc::SEL genericClass();
  static objc::SEL propertyMapper();
  static objc::SEL classForDictionary();
  static objc::SEL transformFromDictionary();
  static objc::SEL transformToDictionary();
};

class OVModelPropertyMeta {
 public:
  static std::shared_ptr<OVModelPropertyMeta> metaWithClassInfo(
      const OVClassInfo& classInfo,
      std::shared_ptr<const OVClassPropertyInfo> propertyInfo,
      objc::Class* generic);

  std::string _name;
  uint64_t _type = 0;
  uint64_t _nsType = 0;
  bool _isCNumber = false;
  objc::Class* _cls = nullptr;
  objc::Class* _genericCls = nullptr;
  objc::SEL _getter = nullptr;
  objc::SEL _setter = nullptr;
  bool _isKVCCompatible = false;
  bool _isStructAvailableForKeyedArchiver = false;
  bool _hasCustomClassFromDictionary = false;
  std::optional<std::string> _mappedToKey;
  std::optional<std::vector<std::string>> _mappedToKeyPath;
  // Each entry one key (one part) or one key path (several parts).
  std::optional<std::vector<std::vector<std::string>>> _mappedToKeyArray;
  std::shared_ptr<const OVClassPropertyInfo> _info;
  std::shared_ptr<OVModelPropertyMeta> _next;

  // The methods of _getter and _setter, for direct calls.
  const objc::Method* _getterMethod = nullptr;
  const objc::Method* _setterMethod = nullptr;

  uint64_t kind() const { return _type & OVEncodingTypeMask; }
};

class OVModelMeta {
 public:
  using PropertyMetaPtr = std::shared_ptr<OVModelPropertyMeta>;
  // One entry of _mapper: the key (a string, or the key-list array of a
  // multi-key mapping) and the head of its chain.
  struct MapperEntry {
    ns::Value key;
    PropertyMetaPtr head;
  };

  // The cached meta; nullptr for Nil.
  static std::shared_ptr<const OVModelMeta> metaWithClass(objc::Class* cls);
  // A new, uncached meta; nullptr for Nil.
  static std::shared_ptr<OVModelMeta> initWithClass(objc::Class* cls);

  // The chain head under a string key; nullptr when none.
  const OVModelPropertyMeta* headForKey(std::string_view key) const;
  // _mapper is nil when it has no entry.
  bool hasMapper() const { return !_mapper.empty(); }

  std::shared_ptr<OVClassInfo> _classInfo;
  std::vector<MapperEntry> _mapper;  // in the order keys were first mapped
  std::vector<PropertyMetaPtr> _allPropertyMetas;
  std::vector<PropertyMetaPtr> _keyPathPropertyMetas;
  std::vector<PropertyMetaPtr> _multiKeysPropertyMetas;
  uint64_t _keyMappedCount = 0;
  uint64_t _nsType = 0;
  bool _hasCustomTransformFromDictionary = false;
  bool _hasCustomTransformToDictionary = false;
  bool _hasCustomClassFromDictionary = false;

  // The setter key-value coding finds for "ov_orgData"; nullptr when none.
  const objc::Method* _orgDataSetter = nullptr;

 private:
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>> stringKeys_;
  void addToChain(const ns::Value& key, const PropertyMetaPtr& meta);
};
