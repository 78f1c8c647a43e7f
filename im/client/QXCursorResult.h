#pragma once
// One page of a list read from the server with a cursor: the entries and the
// cursor to pass back for the next page ("" after the last page).

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QXGroup;

class QXCursorResult {
 public:
  using List = std::vector<std::shared_ptr<QXGroup>>;

  static std::shared_ptr<QXCursorResult> cursorResultWithList(List list, std::string cursor) {
    auto result = std::make_shared<QXCursorResult>();
    result->list = std::move(list);
    result->cursor = std::move(cursor);
    return result;
  }

  List list;
  std::string cursor;
};
