/*
 * Registers the model's fields for the kit's dictionary mapping and builds models from feed items.
 * The recommended records arrive as plain dictionaries; convertRecommendRecords turns them into
 * objects in place, and recommendRecordModels then reads them back typed.
 */
#include "feed/HomeworkDynamicModel.h"

#include "feed/RecommendRecordsModel.h"
#include "kit/OVModel.h"
#include "platform/objc/ClassBuilder.h"

// The mapping goes by name, so a name here has to equal the key in the item's info. In the
// attributes, C stands for copy, & for retain and N for nonatomic.
OBJC_IMPLEMENT(HomeworkDynamicModel) {
  OBJC_PROPERTY(homeworkId, "C,N");
  OBJC_PROPERTY(homeworkType, "C,N");
  OBJC_PROPERTY(homeworkPlan, "C,N");
  OBJC_PROPERTY(title, "C,N");
  OBJC_PROPERTY(teacherName, "C,N");
  OBJC_PROPERTY(content, "C,N");
  OBJC_PROPERTY(createTime, "N");
  OBJC_PROPERTY(teacherId, "N");
  OBJC_PROPERTY(studentId, "N");
  OBJC_PROPERTY(sentFlag, "N");
  OBJC_PROPERTY(had_start, "N");
  OBJC_PROPERTY(lastHomework, "N");
  OBJC_PROPERTY(wrongCount, "N");
  OBJC_PROPERTY(expireTime, "C,N");
  OBJC_OBJECT_PROPERTY(extInfo, NSArray, "&,N");
  OBJC_PROPERTY(interactTab, "C,N");
  OBJC_PROPERTY(interactDescription, "C,N");
  OBJC_PROPERTY(selfPraise, "N");
  OBJC_OBJECT_PROPERTY(recommendRecords, NSArray, "&,N");
  OBJC_PROPERTY(studentName, "C,N");
  OBJC_PROPERTY(score, "N");
  OBJC_PROPERTY(clazzAverageScore, "N");
  OBJC_PROPERTY(classMateFinishCount, "N");
  OBJC_PROPERTY(checked, "N");
  OBJC_PROPERTY(flowerCount, "N");
  OBJC_PROPERTY(mySentFlowerCount, "N");
  OBJC_PROPERTY(startTime, "N");
  OBJC_PROPERTY(endTime, "N");
  OBJC_PROPERTY(planFinishTime, "N");
  OBJC_PROPERTY(practiceCount, "N");
}

std::shared_ptr<HomeworkDynamicModel> HomeworkDynamicModel::withInfo(const ns::Value& info) {
  std::shared_ptr<HomeworkDynamicModel> model;
  if (info.isDictionary()) model = modelWithDictionary<HomeworkDynamicModel>(info);
  // A failed mapping also ends in an empty model, so callers need no null check.
  return model ? model : std::make_shared<HomeworkDynamicModel>();
}

// Safe to repeat, since objects from an earlier run are kept as they are. A list of one
// dictionary, a number and a null becomes a list of one record; a dictionary that cannot be mapped
// is dropped as well.
void HomeworkDynamicModel::convertRecommendRecords() {
  ns::Value models = ns::Value::array();
  if (recommendRecords.isArray()) {
    for (const ns::Value& record : recommendRecords.items()) {
      if (record.isObject()) {
        models.push(record);  // converted already
      } else if (auto m = record.isDictionary()
                              ? modelWithDictionary<RecommendRecordsModel>(record)
                              : nullptr) {
        models.push(ns::Value(m));
      }
    }
  }
  // Assigned only after the loop, which still walks the old list.
  recommendRecords = std::move(models);
}

std::vector<std::shared_ptr<RecommendRecordsModel>> HomeworkDynamicModel::recommendRecordModels()
    const {
  std::vector<std::shared_ptr<RecommendRecordsModel>> out;
  if (!recommendRecords.isArray()) return out;
  for (const ns::Value& record : recommendRecords.items())
    if (auto m = record.objectAs<RecommendRecordsModel>()) out.push_back(m);
  return out;
}
