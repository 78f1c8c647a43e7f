#pragma once
// The device itself: how it is held. Tests and the runner set the
// orientation; camera code reads it on its capture thread, so it is atomic.

#include <atomic>

namespace ui {

class Device {
 public:
  enum class Orientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6
  };

  static Device& current();

  Orientation orientation() const { return orientation_.load(); }
  void setOrientation(Orientation o) { orientation_.store(o); }

  // Held upright again.
  void reset() { orientation_.store(Orientation::Portrait); }

 private:
  Device() = default;
  std::atomic<Orientation> orientation_{Orientation::Portrait};
};

}  // namespace ui
