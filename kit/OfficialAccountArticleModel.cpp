#include "kit/OfficialAccountArticleModel.h"

#include "platform/objc/ClassBuilder.h"

OBJC_IMPLEMENT(OfficialAccountArticleModel) {
  OBJC_PROPERTY(imgUrl, "C,N");
  OBJC_PROPERTY(articleTitle, "C,N");
  OBJC_PROPERTY(bundleId, "C,N");
  OBJC_PROPERTY(updateTime, "C,N");
  OBJC_PROPERTY(articleUrl, "C,N");
  OBJC_PROPERTY(ov_orgData, "C,N");
}
