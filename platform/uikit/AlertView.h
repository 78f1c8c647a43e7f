#pragma once
// A modal alert: title, message, buttons in order (cancel first when given),
// the delegate told which button was clicked. show() records it as visible;
// ui::testing clicks its buttons.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {

class AlertView;
class TextField;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView&, int64_t /*buttonIndex*/) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView&, int64_t) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView&, int64_t) {}
};

class AlertView : public View {
 public:
  enum class Style { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

  AlertView(std::string title,
            std::string message,
            std::weak_ptr<AlertViewDelegate> delegate,
            std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles = {});

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  std::weak_ptr<AlertViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }
  int64_t addButtonWithTitle(const std::string& title);
  int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
  std::string buttonTitleAtIndex(int64_t index) const;
  const std::vector<std::string>& buttonTitles() const { return buttons_; }
  int64_t cancelButtonIndex() const { return cancelIndex_; }
  Style alertViewStyle = Style::Default;
  // Input fields of the text-input styles (made on first use).
  std::shared_ptr<TextField> textFieldAtIndex(int64_t index);

  void show();
  bool isVisible() const { return visible_; }
  // Delegate: clickedButtonAtIndex, willDismiss, didDismiss. Out-of-range
  // indexes are ignored.
  void dismissWithClickedButtonIndex(int64_t index, bool animated);

  std::string describeDetails() const override;

 private:
  std::string title_, message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  int64_t cancelIndex_ = -1;
  std::vector<std::shared_ptr<TextField>> fields_;
  bool visible_ = false;
};

}  // namespace ui
