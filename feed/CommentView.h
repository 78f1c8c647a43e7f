#pragma once
// The news comment box laid over a news page: built with its frame, then told
// which news it comments on. The input panel comes with the news tab's
// comment feature.

#include <string>

#include "platform/uikit/View.h"

class CommentView : public ui::View {
 public:
  explicit CommentView(const ui::Rect& frame) : ui::View(frame) {}

  const std::string& newsId() const { return newsId_; }
  void setNewsId(const std::string& newsId) { newsId_ = newsId; }

 private:
  std::string newsId_;
};
