#pragma once
// Plain info objects read from the class model (platform/objc): one per
// class or metaclass with its own ivars, methods and declared properties,
// cached for the process; and the classification of type-encoding strings
// into a kind with qualifier and property-attribute bits.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/Class.h"

// Type bits: kind in bits 0-7, method qualifiers in 8-15, property attributes
// in 16-23.
inline constexpr uint64_t OVEncodingTypeMask = 0xFF;
inline constexpr uint64_t OVEncodingTypeUnknown = 0;
inline constexpr uint64_t OVEncodingTypeVoid = 1;
inline constexpr uint64_t OVEncodingTypeBool = 2;
inline constexpr uint64_t OVEncodingTypeInt8 = 3;
inline constexpr uint64_t OVEncodingTypeUInt8 = 4;
inline constexpr uint64_t OVEncodingTypeInt16 = 5;
inline constexpr uint64_t OVEncodingTypeUInt16 = 6;
inline constexpr uint64_t OVEncodingTypeInt32 = 7;
inline constexpr uint64_t OVEncodingTypeUInt32 = 8;
inline constexpr uint64_t OVEncodingTypeInt64 = 9;
inline constexpr uint64_t OVEncodingTypeUInt64 = 10;
inline constexpr uint64_t OVEncodingTypeFloat = 11;
inline constexpr uint64_t OVEncodingTypeDouble = 12;
inline constexpr uint64_t OVEncodingTypeLongDouble = 13;
inline constexpr uint64_t OVEncodingTypeObject = 14;
inline constexpr uint64_t OVEncodingTypeClass = 15;
inline constexpr uint64_t OVEncodingTypeSEL = 16;
inline constexpr uint64_t OVEncodingTypeBlock = 17;
inline constexpr uint64_t OVEncodingTypePointer = 18;
inline constexpr uint64_t OVEncodingTypeStruct = 19;
inline constexpr uint64_t OVEncodingTypeUnion = 20;
inline constexpr uint64_t OVEncodingTypeCString = 21;
inline constexpr uint64_t OVEncodingTypeCArray = 22;

inline constexpr uint64_t OVEncodingTypeQualifierMask = 0xFF00;
inline constexpr uint64_t OVEncodingTypeQualifierConst = 0x100;
inline constexpr uint64_t OVEncodingTypeQualifierIn = 0x200;
inline constexpr uint64_t OVEncodingTypeQualifierInout = 0x400;
inline constexpr uint64_t OVEncodingTypeQualifierOut = 0x800;
inline constexpr uint64_t OVEncodingTypeQualifierBycopy = 0x1000;
inline constexpr uint64_t OVEncodingTypeQualifierByref = 0x2000;
inline constexpr uint64_t OVEncodingTypeQualifierOneway = 0x4000;

inline constexpr uint64_t OVEncodingTypePropertyMask = 0xFF0000;
inline constexpr uint64_t OVEncodingTypePropertyReadonly = 0x10000;
inline constexpr uint64_t OVEncodingTypePropertyCopy = 0x20000;
inline constexpr uint64_t OVEncodingTypePropertyRetain = 0x40000;
inline constexpr uint64_t OVEncodingTypePropertyNonatomic = 0x80000;
inline constexpr uint64_t OVEncodingTypePropertyWeak = 0x100000;
inline constexpr uint64_t OVEncodingTypePropertyCustomGetter = 0x200000;
inline constexpr uint64_t OVEncodingTypePropertyCustomSetter = 0x400000;
inline constexpr uint64_t OVEncodingTypePropertyDynamic = 0x800000;

// Kind and qualifier bits of an encoding; 0 for null or "".
uint64_t OVTypeOfEncoding(const char* typeEncoding);

class OVClassIvarInfo {
 public:
  // nullptr for a null handle.
  static std::shared_ptr<OVClassIvarInfo> initWithIvar(const objc::Ivar* ivar);

  const objc::Ivar* ivar() const { return ivar_; }
  const std::string& name() const { return name_; }
  int64_t offset() const { return offset_; }
  const std::string& typeEncoding() const { return typeEncoding_; }
  uint64_t type() const { return type_; }

 private:
  const objc::Ivar* ivar_ = nullptr;
  std::string name_;
  int64_t offset_ = 0;
  std::string typeEncoding_;
  uint64_t type_ = 0;
};

class OVClassMethodInfo {
 public:
  static std::shared_ptr<OVClassMethodInfo> initWithMethod(const objc::Method* method);

  const objc::Method* method() const { return method_; }
  const std::string& name() const { return name_; }
  objc::SEL sel() const { return sel_; }
  const objc::Imp* imp() const { return imp_; }
  const std::string& typeEncoding() const { return typeEncoding_; }
  const std::string& returnTypeEncoding() const { return returnTypeEncoding_; }
  // Receiver and selector included.
  const std::vector<std::string>& argumentTypeEncodings() const { return argumentTypeEncodings_; }

 private:
  const objc::Method* method_ = nullptr;
  std::string name_;
  objc::SEL sel_ = nullptr;
  const objc::Imp* imp_ = nullptr;
  std::string typeEncoding_;
  std::string returnTypeEncoding_;
  std::vector<std::string> argumentTypeEncodings_;
};

class OVClassPropertyInfo {
 public:
  static std::shared_ptr<OVClassPropertyInfo> initWithProperty(const objc::Property* property);

  const objc::Property* property() const { return property_; }
  const std::string& name() const { return name_; }
  uint64_t type() const { return type_; }
  const std::string& typeEncoding() const { return typeEncoding_; }
  const std::optional<std::string>& ivarName() const { return ivarName_; }
  // The class named in an object encoding; nullptr otherwise.
  objc::Class* cls() const { return cls_; }
  const std::string& getter() const { return getter_; }
  const std::string& setter() const { return setter_; }

 private:
  const objc::Property* property_ = nullptr;
  std::string name_;
  uint64_t type_ = 0;
  std::string typeEncoding_;
  std::optional<std::string> ivarName_;
  objc::Class* cls_ = nullptr;
  std::string getter_;
  std::string setter_;
};

class OVClassInfo {
 public:
  template <class Info>
  using InfoMap = std::map<std::string, std::shared_ptr<const Info>>;

  // The cached info, rebuilt first when marked; nullptr for Nil.
  static std::shared_ptr<OVClassInfo> classInfoWithClass(objc::Class* cls);
  static std::shared_ptr<OVClassInfo> classInfoWithClassName(std::string_view name);
  // A new, uncached info (nullptr for Nil); builds the superclass infos
  // through the cache.
  static std::shared_ptr<OVClassInfo> initWithClass(objc::Class* cls);

  // The member dictionaries are rebuilt on the next classInfoWithClass.
  void setNeedUpdate();
  bool needUpdate() const;

  objc::Class* cls() const { return cls_; }
  objc::Class* superCls() const { return superCls_; }
  objc::Class* metaCls() const { return metaCls_; }
  bool isMeta() const { return isMeta_; }
  const std::string& name() const { return name_; }
  const std::shared_ptr<OVClassInfo>& superClassInfo() const { return superClassInfo_; }

  // The class's own members by name; nullptr when it has none. Each call
  // answers the current snapshot, which a rebuild does not change.
  std::shared_ptr<const InfoMap<OVClassIvarInfo>> ivarInfos() const;
  std::shared_ptr<const InfoMap<OVClassMethodInfo>> methodInfos() const;
  std::shared_ptr<const InfoMap<OVClassPropertyInfo>> propertyInfos() const;

  void _update();

 private:
  objc::Class* cls_ = nullptr;
  objc::Class* superCls_ = nullptr;
  objc::Class* metaCls_ = nullptr;
  bool isMeta_ = false;
  std::string name_;
  std::shared_ptr<OVClassInfo> superClassInfo_;

  mutable std::mutex mutex_;
  bool needUpdate_ = false;
  std::shared_ptr<const InfoMap<OVClassIvarInfo>> ivarInfos_;
  std::shared_ptr<const InfoMap<OVClassMethodInfo>> methodInfos_;
  std::shared_ptr<const InfoMap<OVClassPropertyInfo>> propertyInfos_;
};
