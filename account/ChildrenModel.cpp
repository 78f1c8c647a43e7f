/*
 * Lists the child's fields for the model kit, which converts between a dictionary and the object
 * by property name. Both conversions replace an unusable result with an empty one.
 */
#include "account/ChildrenModel.h"

#include "kit/OVModel.h"
#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(ChildrenModel) {
  OBJC_PROPERTY(city_cody, "N");
  OBJC_PROPERTY(city_name, "C,N");
  OBJC_PROPERTY(clazz_id, "N");
  OBJC_PROPERTY(clazz_level, "C,N");
  OBJC_PROPERTY(clazz_name, "C,N");
  OBJC_PROPERTY(county_code, "N");
  OBJC_PROPERTY(county_name, "C,N");
  OBJC_PROPERTY(img_url, "C,N");
  OBJC_PROPERTY(integral, "N");
  OBJC_PROPERTY(province_code, "N");
  OBJC_PROPERTY(province_name, "C,N");
  OBJC_PROPERTY(real_name, "C,N");
  OBJC_PROPERTY(school_id, "N");
  OBJC_PROPERTY(school_name, "C,N");
  OBJC_PROPERTY(student_id, "N");
  OBJC_PROPERTY(user_mobile, "C,N");
  OBJC_PROPERTY(call_name, "C,N");
}

// Input that is no dictionary, or that the kit cannot turn into a model, ends as a new model with
// student_id 0, so callers can dereference the result unchecked.
std::shared_ptr<ChildrenModel> ChildrenModel::fromDictionary(const ns::Value& dict) {
  std::shared_ptr<ChildrenModel> model;
  if (dict.isDictionary()) model = modelWithDictionary<ChildrenModel>(dict);
  return model ? model : std::make_shared<ChildrenModel>();
}

ns::Value ChildrenModel::toDictionary() const {
  ns::Value out = modelToJSONObject(*this);
  return out.isDictionary() ? out : ns::Value::dict({});
}
