/*
 * Builds a sheet's button list and takes it from showing to the click. The sheet keeps one flat
 * list and two remembered indexes into it, so the index a delegate hears is a position in that
 * list. Showing puts the sheet on the modal list shared with alerts. Dismissing reports the click,
 * takes the sheet off the list, then reports the dismissal.
 */
#include "platform/uikit/ActionSheet.h"

#include "platform/uikit/internal/Modals.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

ActionSheet::ActionSheet(std::optional<std::string> title,
                         std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
  if (destructiveButtonTitle) {
    destructiveIndex_ = 0;
    buttons_.push_back(*destructiveButtonTitle);
  }
  for (auto& t : otherButtonTitles)
    buttons_.push_back(t);
  if (cancelButtonTitle) {
    // The count before the push is the cancel button's index: with a destructive button and two
    // others it is 3.
    cancelIndex_ = numberOfButtons();
    buttons_.push_back(*cancelButtonTitle);
  }
}

int64_t ActionSheet::addButtonWithTitle(const std::string& title) {
  if (cancelIndex_ >= 0) {
    // Inserting at the cancel index pushes cancel one place on, so its old index is the new
    // button's. With [A, Cancel], the call returns 1 and cancel moves to 2.
    buttons_.insert(buttons_.begin() + cancelIndex_, title);
    return cancelIndex_++;
  }
  buttons_.push_back(title);
  return numberOfButtons() - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int64_t index) const {
  if (index < 0 || index >= numberOfButtons())
    return {};
  return buttons_[index];
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
  if (visible_)
    return;
  host_ = view;
  visible_ = true;
  internal::addModal(shared_from_this());
}

void ActionSheet::dismissWithClickedButtonIndex(int64_t index, bool) {
  if (!visible_ || index < 0 || index >= numberOfButtons())
    return;
  // The modal list may hold the last strong reference, so this one keeps the sheet alive through
  // the final delegate call.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock())
    d->actionSheetClickedButtonAtIndex(*this, index);
  visible_ = false;
  internal::removeModal(this);
  if (auto d = delegate_.lock())
    d->actionSheetDidDismissWithButtonIndex(*this, index);
}

std::string ActionSheet::describeDetails() const {
  std::string s;
  if (title_)
    s += " title=" + internal::quote(*title_);
  s += " buttons=[";
  for (size_t i = 0; i < buttons_.size(); ++i)
    s += (i ? ", " : "") + internal::quote(buttons_[i]);
  return s + "]";
}

}  // namespace ui
