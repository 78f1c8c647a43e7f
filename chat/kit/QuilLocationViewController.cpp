/*
 * Runs one screen in two modes, told apart by whether shown_ holds a place. With one, viewDidLoad
 * only writes it into the label; without one, it reads the process-wide place and adds a send
 * button that leads to sendLocation. That shared place sits behind a mutex and is handed out as a
 * copy.
 */
#include "chat/kit/QuilLocationViewController.h"

#include <cstdio>
#include <mutex>

#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"

namespace {

std::mutex gMu;
std::optional<QuilLocationViewController::Place> gCurrent;

// An address goes in front of the coordinates: 1.5, 2 with "Pier" gives "Pier (1.500000,
// 2.000000)", and without an address just "1.500000, 2.000000".
std::string describePlace(const QuilLocationViewController::Place& place) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f, %.6f", place.latitude, place.longitude);
  return place.address.empty() ? std::string(text) : place.address + " (" + text + ")";
}

}  // namespace

std::shared_ptr<QuilLocationViewController> QuilLocationViewController::initWithLocation(
    double latitude,
    double longitude) {
  auto screen = std::make_shared<QuilLocationViewController>();
  screen->shown_ = Place{latitude, longitude, ""};
  return screen;
}

void QuilLocationViewController::setCurrentLocation(std::optional<Place> place) {
  std::lock_guard lk(gMu);
  gCurrent = std::move(place);
}

std::optional<QuilLocationViewController::Place> QuilLocationViewController::currentLocation() {
  std::lock_guard lk(gMu);
  return gCurrent;
}

void QuilLocationViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  setTitle(kTitle);
  const ui::Rect bounds = view()->bounds();
  placeLabel_ = std::make_shared<ui::Label>(ui::Rect{10, bounds.height() / 2 - 20,
                                                     bounds.width() - 20, 40});
  view()->addSubview(placeLabel_);
  // The fixed place ends the set-up here, so this mode gets no send button.
  if (shown_) {
    placeLabel_->setText(describePlace(*shown_));
    return;
  }
  const auto here = currentLocation();
  placeLabel_->setText(here ? describePlace(*here) : "定位中...");
  // The button ends up in this screen's own navigation item, so a strong capture would keep the
  // screen alive through its own button.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto send = std::make_shared<ui::BarButtonItem>(
      kSendTitle, ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<QuilLocationViewController>(weak.lock()))
          self->sendLocation();
      });
  // Label and button are both settled from this one read of the place.
  send->enabled = here.has_value();
  navigationItem().setRightBarButtonItem(send);
}

void QuilLocationViewController::sendLocation() {
  // Read afresh rather than kept from viewDidLoad, so the place sent is the one current at the
  // tap.
  const auto here = currentLocation();
  if (shown_ || !here)
    return;
  if (auto d = delegate.lock())
    d->sendLocationLatitude(here->latitude, here->longitude, here->address);
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}
