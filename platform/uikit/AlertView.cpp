/*
 * Holds the process-wide list of modal views and the alert that uses it. A shown alert sits on
 * that list, which owns it, until a valid button index dismisses it. Dismissing calls the delegate
 * twice while the alert still counts as visible, then takes it off the list and calls a third
 * time. Text fields are made only when asked for, according to the style.
 */
#include "platform/uikit/AlertView.h"

#include <algorithm>
#include <mutex>

#include "platform/uikit/TextField.h"
#include "platform/uikit/internal/Modals.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

namespace internal {
namespace {
// Guards gModals; each function below takes it for its whole body, so none may call another.
std::mutex gModalsMutex;
// Strong references: a view on the list stays alive even when its creator lets go of it.
std::vector<std::shared_ptr<View>> gModals;
}  // namespace
void addModal(const std::shared_ptr<View>& v) {
  std::lock_guard<std::mutex> l(gModalsMutex);
  gModals.push_back(v);
}
void removeModal(const View* v) {
  std::lock_guard<std::mutex> l(gModalsMutex);
  gModals.erase(
      std::remove_if(gModals.begin(), gModals.end(), [&](const auto& p) { return p.get() == v; }),
      gModals.end());
}
// Returns a copy, so a caller can walk it while views are added or removed.
std::vector<std::shared_ptr<View>> modals() {
  std::lock_guard<std::mutex> l(gModalsMutex);
  return gModals;
}
void clearModals() {
  std::lock_guard<std::mutex> l(gModalsMutex);
  gModals.clear();
}
}  // namespace internal

AlertView::AlertView(std::string title,
                     std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  if (cancelButtonTitle) {
    cancelIndex_ = 0;
    buttons_.push_back(*cancelButtonTitle);
  }
  for (auto& t : otherButtonTitles)
    buttons_.push_back(t);
}

int64_t AlertView::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  return numberOfButtons() - 1;
}

std::string AlertView::buttonTitleAtIndex(int64_t index) const {
  if (index < 0 || index >= numberOfButtons())
    return {};
  return buttons_[index];
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int64_t index) {
  // The style fixes how many fields exist: none for Default, two for login and password, one for
  // the other two. An index at or past that count gives null.
  size_t needed = alertViewStyle == Style::Default                 ? 0
                  : alertViewStyle == Style::LoginAndPasswordInput ? 2
                                                                   : 1;
  if (index < 0 || static_cast<size_t>(index) >= needed)
    return nullptr;
  // Makes all the fields still lacking, so asking for index 1 first also creates field 0, and
  // later calls return the same objects.
  while (fields_.size() < needed) {
    auto f = std::make_shared<TextField>();
    // The size is read before the push, so 1 means the second field: a login alert gets a plain
    // field 0 and a secure field 1.
    f->secureTextEntry = alertViewStyle == Style::SecureTextInput || fields_.size() == 1;
    fields_.push_back(f);
    addSubview(f);
  }
  return fields_[index];
}

void AlertView::show() {
  if (visible_)
    return;
  visible_ = true;
  internal::addModal(shared_from_this());
}

void AlertView::dismissWithClickedButtonIndex(int64_t index, bool) {
  if (!visible_ || index < 0 || index >= numberOfButtons())
    return;
  // Taking the alert off the modal list may drop its last other owner; this reference lets the
  // last callback still use it.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock())
    d->alertViewClickedButtonAtIndex(*this, index);
  // The delegate is locked afresh for each call, since an earlier callback may have replaced or
  // released it.
  if (auto d = delegate_.lock())
    d->alertViewWillDismissWithButtonIndex(*this, index);
  visible_ = false;
  internal::removeModal(this);
  if (auto d = delegate_.lock())
    d->alertViewDidDismissWithButtonIndex(*this, index);
}

std::string AlertView::describeDetails() const {
  std::string s = " title=" + internal::quote(title_);
  if (!message_.empty())
    s += " message=" + internal::quote(message_);
  s += " buttons=[";
  for (size_t i = 0; i < buttons_.size(); ++i)
    s += (i ? ", " : "") + internal::quote(buttons_[i]);
  return s + "]";
}

}  // namespace ui
