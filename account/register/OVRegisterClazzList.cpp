/*
 * Registers the fields of both records as runtime properties, under the names by which the JSON
 * mapper looks them up.
 */
#include "account/register/OVRegisterClazzList.h"

#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(OVRegisterClazz) {
  OBJC_PROPERTY(clazz_name, "C,N");
  OBJC_OBJECT_PROPERTY(clazz_id, NSNumber, "&,N");
  OBJC_OBJECT_PROPERTY(clazz_status, NSNumber, "&,N");
  OBJC_PROPERTY(ktwelve, "C,N");
}

OBJC_IMPLEMENT(OVRegisterClazzList) {
  OBJC_OBJECT_PROPERTY(clazz_list, NSArray, "&,N");
  OBJC_OBJECT_PROPERTY(teacher_id, NSNumber, "&,N");
  OBJC_PROPERTY(teacher_name, "C,N");
  OBJC_PROPERTY(school_name, "C,N");
  OBJC_PROPERTY(subject, "C,N");
  // Names the element class of "clazz_list", since an NSArray property by itself does not say what
  // its entries should become.
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict({{"clazz_list", objc::classValue(OVRegisterClazz::objcClass())}});
  });
}
