#pragma once
// Small builders shared by the registration step screens: the title and
// detail labels, the grey input field and the stacked layout they use.

#include <memory>
#include <string>

#include <functional>
#include <vector>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/Geometry.h"

namespace ui {
class Label;
class TextField;
class View;
}  // namespace ui
class OVRegisterBtn;

namespace ov::regsteps {

// Title labels: centred, font 25, colour #333333. Detail labels: centred,
// font 14, colour #999999.
std::shared_ptr<ui::Label> titleLabel(const std::string& text);
std::shared_ptr<ui::Label> detailLabel(const std::string& text);
// The module's grey input field: font 18, colour #333333, clear button
// while editing.
std::shared_ptr<ui::TextField> textField(const std::string& placeholder);
std::shared_ptr<OVRegisterBtn> nextButton(const std::string& title);

// Stacks views 15 points in from both sides of `root`, each `gap` points
// below the bottom of the previous one.
class Stack {
 public:
  explicit Stack(const std::shared_ptr<ui::View>& root, double top = 0);
  void add(const std::shared_ptr<ui::View>& v, double gap, double height);
  double bottom() const { return y_; }
  double width() const { return width_; }

 private:
  std::shared_ptr<ui::View> root_;
  double y_;
  double width_;
};

// A modal dialog with a title, a detail text and its buttons in order; the
// action gets the index of the button pressed. It is its own delegate.
class StepDialog : public ui::AlertView, public ui::AlertViewDelegate {
 public:
  using Action = std::function<void(int64_t index)>;
  StepDialog(const std::string& title, const std::string& detail,
             const std::vector<std::string>& buttons, Action action);
  static std::shared_ptr<StepDialog> show(const std::string& title, const std::string& detail,
                                          const std::vector<std::string>& buttons,
                                          Action action);
  // Closes the dialog without pressing a button.
  void hide();
  // Shown as what it is on screen: an alert.
  std::string className() const override { return "AlertView"; }
  void alertViewClickedButtonAtIndex(ui::AlertView&, int64_t index) override;

 private:
  Action action_;
  bool hiding_ = false;
};

}  // namespace ov::regsteps
