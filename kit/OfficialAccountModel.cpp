#include "kit/OfficialAccountModel.h"

#include "kit/OfficialAccountArticleListModel.h"
#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(OfficialAccountModel) {
  OBJC_OBJECT_PROPERTY(articleList, NSArray, "&,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
  b.classMethod("modelContainerPropertyGenericClass", "@16@0:8", [](objc::Class&, objc::Args) {
    return ns::Value::dict(
        {{"articleList", objc::classValue(OfficialAccountArticleListModel::objcClass())}});
  });
}
