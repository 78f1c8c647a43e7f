#pragma once
// The homework activity feed of one child; a student_id below 1 means the current child.

#include <cstdint>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"

class HomeworkDynamicViewController : public TBaseViewController {
 public:
  static constexpr const char* kTitle = "作业动态";
  int64_t student_id = 0;
  void setStudent_id(int64_t sid) { student_id = sid; }
  void viewDidLoad() override;
};
