/*
 * Builds a title and a closing button for a movie path, and keeps a process-wide list of the paths
 * shown. The constructor only stores the path; the asset is opened when the view loads, and
 * viewDidAppear() makes the record.
 */
#include "platform/av/MoviePlayerViewController.h"

#include <cmath>
#include <filesystem>
#include <mutex>

#include "platform/av/URLAsset.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"

namespace av {

namespace {
std::mutex gMu;
std::vector<std::string> gShown;
}  // namespace

MoviePlayerViewController::MoviePlayerViewController(std::string contentPath)
    : contentPath_(std::move(contentPath)) {}

void MoviePlayerViewController::prepareToPlay() {
  prepared_ = true;
}

void MoviePlayerViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  const ui::Rect bounds = view()->bounds();
  const auto asset = URLAsset::assetWithPath(contentPath_);
  // The cast drops the fraction: clip.mov at 12.9 seconds is titled "clip.mov 12s".
  const auto seconds = static_cast<int64_t>(asset->duration().seconds());
  // Centres a 40-point label: a height of 480 puts it from 220 to 260.
  titleLabel_ = std::make_shared<ui::Label>(ui::Rect{0, bounds.height() / 2 - 20, bounds.width(), 40});
  titleLabel_->setText(std::filesystem::path(contentPath_).filename().string() + " " +
                       std::to_string(seconds) + "s");
  view()->addSubview(titleLabel_);
  doneButton_ = ui::Button::buttonWithType(ui::Button::Type::System);
  doneButton_->setFrame(ui::Rect{10, 20, 60, 44});
  doneButton_->setTitle("Done", ui::kControlStateNormal);
  // The controller owns the button, which keeps the handler, so a strong capture would form a
  // cycle and keep the screen alive.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  doneButton_->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto self = weak.lock())
          self->dismissViewControllerAnimated(true, nullptr);
      },
      ui::kControlEventTouchUpInside);
  view()->addSubview(doneButton_);
}

void MoviePlayerViewController::viewDidAppear(bool animated) {
  ui::ViewController::viewDidAppear(animated);
  std::lock_guard lk(gMu);
  // Appended on each appearance, so a screen that appears twice is listed twice.
  gShown.push_back(contentPath_);
}

std::vector<std::string> MoviePlayerViewController::shownPaths() {
  std::lock_guard lk(gMu);
  return gShown;
}

void MoviePlayerViewController::resetRecords() {
  std::lock_guard lk(gMu);
  gShown.clear();
}

}  // namespace av
