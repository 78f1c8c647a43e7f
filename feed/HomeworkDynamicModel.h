#pragma once
// The data of one feed item, filled from the item's "info" dictionary by the
// kit's model mapping: each field from the key of the same name, numbers and
// numeric texts into integers and flags, a missing key or a JSON null leaving
// the field 0, false or empty, unknown keys ignored. "extInfo" stays a list of
// dictionaries; "recommendRecords" is turned into RecommendRecordsModel objects
// by recommendRecordModels().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/objc/Object.h"

class HomeworkDynamicModel : public objc::Object {
  OBJC_CLASS(HomeworkDynamicModel, objc::Object)
  std::string homeworkId;
  std::string homeworkType;
  std::string homeworkPlan;
  std::string title;
  std::string teacherName;
  std::string content;
  int64_t createTime = 0;
  int64_t teacherId = 0;
  int64_t studentId = 0;
  bool sentFlag = false;
  bool had_start = false;
  bool lastHomework = false;
  int64_t wrongCount = 0;
  std::string expireTime;
  ns::Value extInfo;  // list of flower-board entries (dictionaries)
  std::string interactTab;
  std::string interactDescription;
  bool selfPraise = false;
  ns::Value recommendRecords;  // as delivered, or RecommendRecordsModel objects
  std::string studentName;
  int64_t score = 0;
  int64_t clazzAverageScore = 0;
  int64_t classMateFinishCount = 0;
  bool checked = false;
  int64_t flowerCount = 0;
  int64_t mySentFlowerCount = 0;
  int64_t startTime = 0;
  int64_t endTime = 0;
  int64_t planFinishTime = 0;
  int64_t practiceCount = 0;

  // The model of an item's info; anything but a dictionary (missing, null)
  // gives an empty model.
  static std::shared_ptr<HomeworkDynamicModel> withInfo(const ns::Value& info);
  // Replaces `recommendRecords` with a list of RecommendRecordsModel objects,
  // one per dictionary of the delivered list; a value that is missing or not
  // a list gives the empty list.
  void convertRecommendRecords();
  // The elements of `recommendRecords` that are record objects.
  std::vector<std::shared_ptr<class RecommendRecordsModel>> recommendRecordModels() const;
};
