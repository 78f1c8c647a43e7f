#pragma once
// The chat kit's location screen. Made with a place, it shows that place
// (a tapped location message). Made without, it shows where the device is
// and sends that place to its delegate with "发送". There is no map or
// location service here: the device's place is whatever
// setCurrentLocation gave (the runner and tests set it); without one the
// send button is disabled.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/ViewController.h"

namespace ui {
class Label;
}

class QuilLocationViewDelegate {
 public:
  virtual ~QuilLocationViewDelegate() = default;
  virtual void sendLocationLatitude(double /*latitude*/,
                                    double /*longitude*/,
                                    const std::string& /*address*/) {}
};

class QuilLocationViewController : public ui::ViewController {
 public:
  struct Place {
    double latitude = 0;
    double longitude = 0;
    std::string address;
  };
  static constexpr const char* kSendTitle = "发送";
  static constexpr const char* kTitle = "位置信息";

  // The picking screen.
  QuilLocationViewController() = default;
  // The screen showing one place.
  static std::shared_ptr<QuilLocationViewController> initWithLocation(double latitude,
                                                                      double longitude);

  std::weak_ptr<QuilLocationViewDelegate> delegate;
  const std::optional<Place>& shownPlace() const { return shown_; }
  std::shared_ptr<ui::Label> placeLabel() const { return placeLabel_; }

  // Process-wide: where the device is (nullopt: unknown).
  static void setCurrentLocation(std::optional<Place> place);
  static std::optional<Place> currentLocation();

  void viewDidLoad() override;
  // The picking screen's send: the delegate gets the place, the screen pops.
  void sendLocation();

 private:
  std::optional<Place> shown_;
  std::shared_ptr<ui::Label> placeLabel_;
};
