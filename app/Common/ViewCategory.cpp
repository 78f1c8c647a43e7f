/*
 * Styles views and ties the keyboard to a screen's layout. The styling helpers change the object
 * passed in, and those that draw lines or rings add a new layer per call, with geometry taken from
 * the frame or screen at that moment. They are therefore meant to run once, after the view has its
 * size. The keyboard helpers work from notifications: one registers its own observers, while the
 * other expects the caller to pass each notification in.
 */
#include "app/Common/ViewCategory.h"

#include "app/Common/ImageCategory.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace app::view {

void setRoundImage(ui::View& v) {
  ov::view::setRound(v);
}

std::shared_ptr<ui::Layer> setLayerBorderColor(ui::View& v, double w, const ui::Color& color) {
  auto sup = v.superview();
  if (!sup)
    return nullptr;
  auto f = v.frame();
  auto ring = std::make_shared<ui::Layer>();
  // The ring belongs to the superview's layer, so it is placed in the same coordinates as the
  // view's frame and the view's own mask cannot clip it. A view at (10, 10, 40, 40) with w = 3
  // gets a ring at (7, 7, 46, 46) with radius 23. It does not follow the view if that moves later.
  ring->frame = ui::Rect(f.x() - w, f.y() - w, f.width() + 2 * w, f.height() + 2 * w);
  ring->masksToBounds = true;
  ring->cornerRadius = ring->frame.width() / 2;
  ring->borderWidth = w;
  ring->borderColor = color;
  sup->layer().addSublayer(ring);
  return ring;
}

std::shared_ptr<ui::ShapeLayer> setDashedLine(ui::ImageView& v) {
  auto line = std::make_shared<ui::ShapeLayer>();
  line->strokeColor = ui::Color::rgb(223 / 255.0, 223 / 255.0, 223 / 255.0, 1);
  line->lineWidth = 2;
  line->name = "dashedLine";
  line->lineDashPattern = {6, 8};
  double screenWidth = ui::Screen::main().bounds().width();
  // The end point comes from the screen, not from the image view: on a screen 320 wide the line
  // runs from x = 20 to x = 280.
  line->path = {{20, 5}, {screenWidth - 40, 5}};
  v.layer().addSublayer(line);
  return line;
}

void setInputCategory(ui::TextField& field) {
  field.setFont(ui::Font::systemFontOfSize(17));
  field.setBackgroundColor(ui::Color::clearColor());
  field.textAlignment = ui::TextAlignment::Center;
  field.layer().masksToBounds = true;
  field.clearButtonMode = ui::TextField::ViewMode::WhileEditing;
  auto bottom = std::make_shared<ui::Layer>();
  // Needs the field's final size. A field of 300 by 44 gets the line at (0, 43, 300, 1), and later
  // resizing leaves it there.
  bottom->frame = ui::Rect(0, field.frame().height() - 1, field.frame().width(), 1);
  bottom->backgroundColor = ov::color::colorWithHex("e0e0e3");
  field.layer().addSublayer(bottom);
}

void deleteLineWhenNoData(ui::TableView& table) {
  table.setTableFooterView(std::make_shared<ui::View>(ui::Rect()));
}

ui::Size contentSize(const ui::ImageView& v) {
  // Without an image there is no aspect ratio to fit, so the result is zero.
  if (!v.image())
    return {0, 0};
  return app::image::sizeThatFits(v.image()->size(), v.bounds().size);
}

std::shared_ptr<ui::CollectionView> verticalCollection(const ui::Rect& frame,
                                                       double spacing,
                                                       const ui::Color& background) {
  auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
  layout->scrollDirection = ui::CollectionViewFlowLayout::ScrollDirection::Vertical;
  layout->minimumLineSpacing = spacing;
  layout->minimumInteritemSpacing = spacing;
  auto collection = std::make_shared<ui::CollectionView>(
      ui::Rect(0, 0, frame.width(), frame.height()), layout);
  collection->setBackgroundColor(background);
  return collection;
}

void setupForDismissKeyboard(const std::shared_ptr<ui::ViewController>& vc) {
  // A weak reference, because the notification centre keeps the handlers below and a strong one
  // would keep the controller alive with them. Each call registers another pair of observers, so
  // call this once per controller.
  std::weak_ptr<ui::ViewController> weak = vc;
  auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
    if (auto c = weak.lock())
      tapAnywhereToDismissKeyboard(*c);
  });
  std::weak_ptr<ui::TapGestureRecognizer> weakTap = tap;
  auto& center = ns::NotificationCenter::defaultCenter();
  // The recogniser lives in these handlers; they are never removed, as the
  // controller's lifetime bounds their effect (a gone controller is skipped).
  center.addObserver(ui::kKeyboardWillShowNotification, [weak, tap](const ns::Notification&) {
    if (auto c = weak.lock())
      c->view()->addGestureRecognizer(tap);
  });
  // Taking the recogniser off again leaves taps on the content undisturbed while no keyboard is
  // up.
  center.addObserver(ui::kKeyboardWillHideNotification, [weak, weakTap](const ns::Notification&) {
    auto c = weak.lock();
    auto t = weakTap.lock();
    if (c && t)
      c->view()->removeGestureRecognizer(t.get());
  });
}

void tapAnywhereToDismissKeyboard(ui::ViewController& vc) {
  vc.view()->endEditing(true);
}

void keepFieldAboveKeyboard(ui::ViewController& vc,
                            const ns::Notification& n,
                            const std::shared_ptr<ui::View>& field) {
  if (ov::is(n, ui::kKeyboardWillShowNotification)) {
    double duration = ui::Keyboard::animationDuration(n.userInfo);
    if (duration < 0.02) duration = 0.25;
    const double keyboard = ui::Keyboard::frameEnd(n.userInfo).value_or(ui::Rect{}).height();
    // This is in the coordinates of the field's superview, so the comparison with the screen
    // height holds only if that superview starts at the top of the screen.
    const double bottom = field->frame().maxY();
    const double screenHeight = ui::Screen::main().bounds().height();
    if (keyboard + bottom + 10 > screenHeight) {
      auto v = vc.view();
      // With a screen of 568, a keyboard of 216 and a field bottom of 400, the shift is -(400 +
      // 216 - 568) = -48, which puts the field's bottom on the keyboard's top edge at 352. The
      // transform is set, not accumulated, so a second show notification replaces the shift.
      const double shift = -(bottom + keyboard - screenHeight);
      ui::View::animateWithDuration(
          duration, [v, shift] { v->setTransform(ui::AffineTransform::translation(0, shift)); });
    }
  } else if (ov::is(n, ui::kKeyboardWillHideNotification)) {
    auto v = vc.view();
    ui::View::animateWithDuration(ui::Keyboard::animationDuration(n.userInfo),
                                  [v] { v->setTransform(ui::AffineTransform::identity()); });
  }
}

}  // namespace app::view
