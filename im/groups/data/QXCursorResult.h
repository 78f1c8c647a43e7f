#pragma once
// One page of a paged server list: the records (groups or chatrooms) and the
// server's cursor for the next page, empty when there is none.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "im/storage/QXBaseObject.h"

namespace quillon {

class QXCursorResult : public QXBaseObject {
 public:
  QXCursorResult(std::vector<std::shared_ptr<QXBaseObject>> result, std::string cursor)
      : result_(std::move(result)), cursor_(std::move(cursor)) {}

  const std::vector<std::shared_ptr<QXBaseObject>>& result() const { return result_; }
  const std::string& cursor() const { return cursor_; }

 private:
  std::vector<std::shared_ptr<QXBaseObject>> result_;
  std::string cursor_;
};

}  // namespace quillon
