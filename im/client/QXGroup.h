#pragma once
// A group as the app sees it (at this stage: its id).

#include <string>

class QXGroup {
 public:
  explicit QXGroup(std::string groupId = {}) : groupId_(std::move(groupId)) {}
  const std::string& groupId() const { return groupId_; }

 private:
  std::string groupId_;
};
