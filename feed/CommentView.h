#pragma once
// The comment box a news page lays over the bottom of its screen: a grey
// panel with "取消", the title "评论" and "发送" above a text view that takes
// the keyboard at once. A comment holds at most 200 UTF-16 units: longer
// text is cut at the last whole character within them (a surrogate pair is
// never split). "发送" posts a comment that is not blank (spaces and tabs
// only; line breaks count as content) for the news item; on success the
// panel goes away, on failure it stays with its text. "取消" removes it.

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class Label;
}  // namespace ui
class OVTextView;

class CommentView : public ui::View, public ui::TextViewDelegate {
 public:
  static constexpr const char* kPath = "parent/qsv/news/publish_comment.vpage";
  static constexpr size_t kMaxLength = 200;
  static constexpr double kTextViewHeight = 100;
  static constexpr const char* kPlaceholder = "输入评论内容，评论将由官方筛选显示";
  static constexpr const char* kBlankText = "评论内容不能为空！";
  static constexpr const char* kTooLongText = "评论内容不能超过200字！";
  static constexpr const char* kSendingText = "请稍后...";
  static constexpr const char* kSuccessText = "评论成功";

  // The panel, built and with its text view editing; use create().
  static std::shared_ptr<CommentView> create(const ui::Rect& frame);
  explicit CommentView(const ui::Rect& frame);

  // The news item commented on (text or number, as the page gave it).
  const ns::Value& newsId() const { return newsId_; }
  void setNewsId(const ns::Value& newsId) { newsId_ = newsId; }

  std::shared_ptr<OVTextView> commentTextView;
  std::shared_ptr<ui::Button> cancelButton;
  std::shared_ptr<ui::Button> sendButton;
  std::shared_ptr<ui::Label> titleLabel;

  void sendComment();
  void cancelButtonAction();
  void textViewDidChange(ui::TextView& textView) override;
  // Nil, a JSON null, or nothing left once spaces and tabs are trimmed.
  static bool isBlankString(const ns::Value& text);

 private:
  void build();
  ns::Value newsId_;
};
