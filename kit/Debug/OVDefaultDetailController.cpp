/*
 * Copies detailText into a text view once, when the view loads, so it must be set before then.
 */
#include "kit/Debug/OVDefaultDetailController.h"

#include "platform/uikit/TextView.h"

void OVDefaultDetailController::viewDidLoad() {
  auto b = view()->bounds();
  textView = std::make_shared<ui::TextView>(ui::Rect(0, 0, b.width(), b.height() - 50));
  textView->setFont(ui::Font::systemFontOfSize(18));
  textView->setText(detailText);
  view()->addSubview(textView);
}
