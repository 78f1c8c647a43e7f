/*
 * Creates the styled labels, fields and buttons of the step screens, stacks them downwards in a
 * root view, and shows dialogs that report the pressed button through a callback.
 */
#include "account/register/RegisterStepViews.h"

#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterImage.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

namespace ov::regsteps {

namespace {
std::shared_ptr<ui::Label> label(const std::string& text, double size, const char* hex) {
  auto l = std::make_shared<ui::Label>();
  l->setText(text);
  l->setTextAlignment(ui::TextAlignment::Center);
  l->setFont(ui::Font::systemFontOfSize(size));
  // Dereferenced without a check, so hex must be a colour that fromHex() can parse.
  l->setTextColor(*ui::Color::fromHex(hex));
  return l;
}
}  // namespace

std::shared_ptr<ui::Label> titleLabel(const std::string& text) { return label(text, 25, "333333"); }

std::shared_ptr<ui::Label> detailLabel(const std::string& text) { return label(text, 14, "999999"); }

std::shared_ptr<ui::TextField> textField(const std::string& placeholder) {
  auto f = std::make_shared<ui::TextField>();
  f->setPlaceholder(placeholder);
  f->setFont(ui::Font::systemFontOfSize(18));
  f->setTextColor(*ui::Color::fromHex("333333"));
  f->background = OVRegisterImage::imageNamed("text_field_grey");
  f->clearButtonMode = ui::TextField::ViewMode::WhileEditing;
  return f;
}

std::shared_ptr<OVRegisterBtn> nextButton(const std::string& title) {
  auto b = std::make_shared<OVRegisterBtn>();
  b->setTitle(title, ui::kControlStateNormal);
  return b;
}

// The width is taken once, so the root needs its final bounds before the stack is made; 15 points
// on both sides make the 30.
Stack::Stack(const std::shared_ptr<ui::View>& root, double top)
    : root_(root), y_(top), width_(root->bounds().size.width - 30) {}

void Stack::add(const std::shared_ptr<ui::View>& v, double gap, double height) {
  root_->addSubview(v);
  v->setFrame({15, y_ + gap, width_, height});
  // Moves to the bottom of the new view: from 20, a gap of 10 and a height of 40 put the view at
  // 30 and leave y_ at 70.
  y_ += gap + height;
}

StepDialog::StepDialog(const std::string& title, const std::string& detail,
                       const std::vector<std::string>& buttons, Action action)
    : ui::AlertView(title, detail, {}, std::nullopt, buttons), action_(std::move(action)) {}

std::shared_ptr<StepDialog> StepDialog::show(const std::string& title, const std::string& detail,
                                             const std::vector<std::string>& buttons,
                                             Action action) {
  auto d = std::make_shared<StepDialog>(title, detail, buttons, std::move(action));
  // Set here and not in the constructor, because the dialog is its own delegate and needs the
  // shared pointer that make_shared returns.
  d->setDelegate(std::static_pointer_cast<StepDialog>(d));
  // The qualified name is needed because the static show() hides the inherited one.
  d->ui::AlertView::show();
  return d;
}

void StepDialog::hide() {
  // Does nothing for a dialog that is not visible or has no button to dismiss through.
  if (!isVisible() || numberOfButtons() == 0)
    return;
  hiding_ = true;  // dismisses through the first button without its action
  dismissWithClickedButtonIndex(0, false);
  // The flag suppresses just the callbacks that arrive before the dismissal call returns; later
  // presses reach the action again.
  hiding_ = false;
}

void StepDialog::alertViewClickedButtonAtIndex(ui::AlertView&, int64_t index) {
  if (action_ && !hiding_)
    action_(index);
}

}  // namespace ov::regsteps
