#pragma once
// A sheet of choices: destructive button first (when given), then the other
// buttons, then cancel last; the delegate hears the clicked index.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {

class ActionSheet;

class ActionSheetDelegate {
 public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int64_t /*buttonIndex*/) {}
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int64_t) {}
};

class ActionSheet : public View {
 public:
  ActionSheet(std::optional<std::string> title,
              std::weak_ptr<ActionSheetDelegate> delegate,
              std::optional<std::string> cancelButtonTitle,
              std::optional<std::string> destructiveButtonTitle,
              std::vector<std::string> otherButtonTitles = {});

  const std::optional<std::string>& title() const { return title_; }
  std::weak_ptr<ActionSheetDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { delegate_ = std::move(d); }
  // Added buttons go before the cancel button.
  int64_t addButtonWithTitle(const std::string& title);
  int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
  std::string buttonTitleAtIndex(int64_t index) const;
  const std::vector<std::string>& buttonTitles() const { return buttons_; }
  int64_t cancelButtonIndex() const { return cancelIndex_; }
  int64_t destructiveButtonIndex() const { return destructiveIndex_; }

  // Records the sheet as visible over `view`.
  void showInView(const std::shared_ptr<View>& view);
  bool isVisible() const { return visible_; }
  View* shownInView() const { return host_.lock().get(); }
  void dismissWithClickedButtonIndex(int64_t index, bool animated);

  std::string describeDetails() const override;

 private:
  std::optional<std::string> title_;
  std::weak_ptr<ActionSheetDelegate> delegate_;
  std::vector<std::string> buttons_;
  int64_t cancelIndex_ = -1;
  int64_t destructiveIndex_ = -1;
  std::weak_ptr<View> host_;
  bool visible_ = false;
};

}  // namespace ui
