#include "kit/OfficialAccountArticleListModel.h"

#include "kit/OfficialAccountArticleModel.h"
#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(OfficialAccountArticleListModel) {
  OBJC_OBJECT_PROPERTY(articles, NSArray, "&,N");
  OBJC_PROPERTY(bundleId, "C,N");
  OBJC_PROPERTY(updateTime, "C,N");
  OBJC_PROPERTY(status, "C,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict(
        {{"articles", objc::classValue(OfficialAccountArticleModel::objcClass())}});
  });
}
