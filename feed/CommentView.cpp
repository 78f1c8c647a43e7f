/*
 * Builds a comment panel, limits what is typed into it and posts the result. create() makes the
 * panel and build() adds its controls, with the panel as the text view's delegate. Each edit then
 * passes through textViewDidChange(), and sendComment() checks the text again before posting it
 * with newsId_. The id must therefore be set before the user can send.
 */
#include "feed/CommentView.h"

#include "app/AppConfig.h"
#include "app/Common/OVTextView.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "feed/FeedStyle.h"
#include "platform/foundation/Utf16.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"

namespace {

constexpr double kBarHeight = 44;
constexpr double kMargin = 10;
constexpr double kButtonWidth = 50;

// The longest start of `text` made of whole characters within `maxUnits`
// UTF-16 units: a character outside the basic plane (two units) is kept
// whole or left out, never split. An invalid byte counts as one unit.
std::string prefixWithinUnits(const std::string& text, size_t maxUnits) {
  size_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = ns::utf8SequenceLength(text, i);
    // A four-byte UTF-8 character lies beyond U+FFFF and takes two UTF-16 units. With 199 units
    // used and a limit of 200, such a character would make 201, so the cut falls before it.
    const size_t step = len == 4 ? 2 : 1;
    if (units + step > maxUnits)
      break;
    units += step;
    // A length of 0 marks an invalid byte; stepping over it by one keeps the loop moving.
    i += len == 0 ? 1 : len;
  }
  return text.substr(0, i);
}

}  // namespace

CommentView::CommentView(const ui::Rect& frame) : ui::View(frame) {}

// Building is a separate step because shared_from_this(), which build() uses, does not work until
// a shared_ptr owns the panel.
std::shared_ptr<CommentView> CommentView::create(const ui::Rect& frame) {
  auto view = std::make_shared<CommentView>(frame);
  view->build();
  return view;
}

void CommentView::build() {
  setBackgroundColor(feed::hexColor("f0f0f0"));
  const double width = frame().width();
  // The panel owns its buttons, so their handlers hold it weakly to avoid an ownership cycle.
  std::weak_ptr<CommentView> weak = std::static_pointer_cast<CommentView>(shared_from_this());

  auto button = [&](const char* title, const char* color, double x, void (CommentView::*action)()) {
    auto b = std::make_shared<ui::Button>(ui::Rect(x, 0, kButtonWidth, kBarHeight));
    b->setTitle(std::string(title), ui::kControlStateNormal);
    b->setTitleColor(feed::hexColor(color), ui::kControlStateNormal);
    b->addTarget(
        this,
        [weak, action](ui::Control&) {
          if (auto self = weak.lock())
            ((*self).*action)();
        },
        ui::kControlEventTouchUpInside);
    addSubview(b);
    return b;
  };
  cancelButton = button("取消", "333333", kMargin, &CommentView::cancelButtonAction);
  sendButton = button("发送", "5a70d6", width - kMargin - kButtonWidth, &CommentView::sendComment);

  // The title fills the gap between the buttons: at width 320 they cover 10 to 60 and 260 to 310,
  // and the title 60 to 260.
  titleLabel = std::make_shared<ui::Label>(
      ui::Rect(kMargin + kButtonWidth, 0, width - 2 * (kMargin + kButtonWidth), kBarHeight));
  titleLabel->setText("评论");
  titleLabel->setFont(ui::Font::systemFontOfSize(18));
  titleLabel->setTextColor(feed::hexColor("333333"));
  titleLabel->setTextAlignment(ui::TextAlignment::Center);
  addSubview(titleLabel);

  commentTextView = std::make_shared<OVTextView>(
      ui::Rect(kMargin, kBarHeight, width - 2 * kMargin, kTextViewHeight));
  commentTextView->setBackgroundColor(ui::Color::whiteColor());
  commentTextView->layer().borderWidth = 1;
  commentTextView->layer().borderColor = feed::hexColor("e9e9eb");
  commentTextView->setMyPlaceholder(kPlaceholder);
  commentTextView->setMyPlaceholderColor(feed::hexColor("b3b3b3"));
  commentTextView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(
      std::static_pointer_cast<CommentView>(shared_from_this())));
  addSubview(commentTextView);
  commentTextView->becomeFirstResponder();
}

bool CommentView::isBlankString(const ns::Value& text) {
  if (text.isNil() || text.isNull())
    return true;
  // Values other than strings are judged by their printed form, so the number 0 counts as content.
  const std::string s = text.isString() ? text.string() : text.description();
  return s.find_first_not_of(" \t") == std::string::npos;
}

// Text within the limit is not written back. If setText() reports a change in turn, the shortened
// text passes the test and the calls end there.
void CommentView::textViewDidChange(ui::TextView& textView) {
  if (ns::utf16Length(textView.text()) > kMaxLength)
    textView.setText(prefixWithinUnits(textView.text(), kMaxLength));
}

void CommentView::sendComment() {
  commentTextView->resignFirstResponder();
  const std::string text = commentTextView->text();
  if (isBlankString(ns::Value(text))) {
    GlobalUtils::showMessage(kBlankText);
    return;
  }
  // Checks the limit once more, for text that did not pass through textViewDidChange().
  if (ns::utf16Length(text) > kMaxLength) {
    GlobalUtils::showMessage(kTooLongText);
    return;
  }
  GlobalUtils::showWithStatusUpLoad(kSendingText);
  // The reply keeps the panel alive, so its outcome is always shown.
  auto self = std::static_pointer_cast<CommentView>(shared_from_this());
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kPath), ns::Value::dict({{"news_comment", text}, {"news_id", newsId_}}),
      [self](const ns::Value&) {
        // The waiting notice is taken down before the success message is put up.
        GlobalUtils::dismiss();
        self->removeFromSuperview();
        GlobalUtils::showMessage(kSuccessText);
        // The id is read again when the reply arrives, so newsId_ must stay unchanged while a post
        // is under way for the log to match it.
        TVorClick::event("m_bir5xfA9", "o_yGB2vg6n",
                         ns::Value::dict({{"etc", ns::Value::dict({{"s0", self->newsId_}})}}));
      },
      [](const std::string& message) {
        GlobalUtils::dismiss();
        GlobalUtils::showMessage(message);
      });
}

// This does not stop a post already under way; its callbacks still run and show their message.
void CommentView::cancelButtonAction() {
  commentTextView->resignFirstResponder();
  removeFromSuperview();
}
