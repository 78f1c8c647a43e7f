/*
 * Registers the reply's fields as Objective-C properties, so they can be filled by name.
 */
#include "account/register/OVRegisterIfBinded.h"

#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(OVRegisterIfBindedUser) {
  OBJC_PROPERTY(nick_name, "C,N");
  OBJC_PROPERTY(avatar_url, "C,N");
}

OBJC_IMPLEMENT(OVRegisterIfBinded) {
  OBJC_PROPERTY(student_mobile_binded, "N");
  OBJC_PROPERTY(parent_mobile_binded, "N");
  OBJC_OBJECT_PROPERTY(users, NSArray, "&,N");
  // Names the element class, so the entries of "users" become OVRegisterIfBindedUser objects.
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict({{"users", objc::classValue(OVRegisterIfBindedUser::objcClass())}});
  });
}
