/*
 * Puts HUD views over a host view and takes them down again, at once or after a delay. The static
 * functions find HUDs by scanning the host's subviews, so no separate registry is kept, and they
 * act through show and hide. Both of these raise generation_, which a delayed hide compares with
 * the value it captured, so a timer from an earlier showing cannot close a later one.
 */
#include "platform/uikit/ProgressHUD.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

ProgressHUD::ProgressHUD(const std::shared_ptr<View>& host)
    : View(host ? Rect({0, 0}, host->bounds().size) : Rect()) {
  setHidden(true);
}

const char* ProgressHUD::modeName(Mode m) {
  switch (m) {
    case Mode::Indeterminate:
      return "indeterminate";
    case Mode::Determinate:
      return "determinate";
    case Mode::DeterminateHorizontalBar:
      return "bar";
    case Mode::AnnularDeterminate:
      return "annular";
    case Mode::CustomView:
      return "customView";
    case Mode::Text:
      return "text";
  }
  return "";
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const std::shared_ptr<View>& view,
                                                         bool animated) {
  if (!view)
    return nullptr;
  auto hud = std::make_shared<ProgressHUD>(view);
  view->addSubview(hud);
  hud->show(animated);
  return hud;
}

std::vector<std::shared_ptr<ProgressHUD>> ProgressHUD::allHUDsForView(
    const std::shared_ptr<View>& view) {
  std::vector<std::shared_ptr<ProgressHUD>> out;
  if (!view)
    return out;
  for (auto& s : view->subviews()) {
    if (auto h = std::dynamic_pointer_cast<ProgressHUD>(s))
      out.push_back(h);
  }
  return out;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const std::shared_ptr<View>& view) {
  auto all = allHUDsForView(view);
  // The last match in subview order wins, and a HUD that is hidden but still attached counts too.
  return all.empty() ? nullptr : all.back();
}

bool ProgressHUD::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud)
    return false;
  hud->removeFromSuperViewOnHide = true;
  hud->hide(animated);
  return true;
}

int64_t ProgressHUD::hideAllHUDsForView(const std::shared_ptr<View>& view, bool animated) {
  // Works on a separate list, because each hide takes its HUD out of the view's subviews.
  auto all = allHUDsForView(view);
  for (auto& hud : all) {
    hud->removeFromSuperViewOnHide = true;
    hud->hide(animated);
  }
  return static_cast<int64_t>(all.size());
}

void ProgressHUD::show(bool) {
  ++generation_;
  showing_ = true;
  setHidden(false);
  HudLog::record({"progress", "show", labelText, detailsLabelText, modeName(mode), superviewPtr()});
}

void ProgressHUD::hide(bool) {
  // Removal below may drop the superview's reference, so this one keeps the object alive until the
  // callback returns.
  auto keep = shared_from_this();
  ++generation_;
  bool wasShowing = showing_;
  showing_ = false;
  setHidden(true);
  // A repeated hide logs nothing and skips the callback, but still removes the view when asked to.
  if (wasShowing) {
    HudLog::record(
        {"progress", "hide", labelText, detailsLabelText, modeName(mode), superviewPtr()});
  }
  if (removeFromSuperViewOnHide)
    removeFromSuperview();
  if (wasShowing && completionBlock) {
    auto cb = completionBlock;
    cb();
  }
}

void ProgressHUD::hide(bool animated, double afterDelay) {
  // If generation_ is 1, two delayed hides both capture 1; the first to run raises it to 2, so the
  // second does nothing.
  uint64_t gen = generation_;
  std::weak_ptr<View> weak = shared_from_this();
  dispatch::RunLoop::main().schedule(
      dispatch::Clock::now() + dispatch::seconds(afterDelay), [weak, gen, animated] {
        auto self = std::static_pointer_cast<ProgressHUD>(weak.lock());
        if (self && self->generation_ == gen)
          self->hide(animated);
      });
}

std::string ProgressHUD::describeDetails() const {
  std::string s = std::string(" mode=") + modeName(mode);
  if (!labelText.empty())
    s += " label=" + internal::quote(labelText);
  if (!detailsLabelText.empty())
    s += " detail=" + internal::quote(detailsLabelText);
  return s;
}

}  // namespace ui
