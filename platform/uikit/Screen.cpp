/*
 * Keeps one shared set of screen metrics; setSize derives the pixel size from the scale current at
 * that moment.
 */
#include "platform/uikit/Screen.h"

namespace ui {

Screen& Screen::main() {
  static Screen& s = *new Screen();  // process-wide: never destroyed
  return s;
}

void Screen::setSize(double w, double h) {
  bounds_ = Rect(0, 0, w, h);
  modeSize_ = {w * scale_, h * scale_};
}

void Screen::reset() {
  scale_ = 2;
  bounds_ = Rect(0, 0, 375, 667);
  modeSize_ = {750, 1334};
  idiom_ = Idiom::Phone;
}

}  // namespace ui
