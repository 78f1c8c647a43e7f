#pragma once
// The system movie player screen for a local movie file. There is no movie
// decoder in the stand-in layer: the screen shows the file's name and
// duration, records being prepared and shown, and closes with its "Done"
// button. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

namespace av {

enum class MovieSourceType { Unknown = 0, File = 1, Streaming = 2 };

class MoviePlayerViewController : public ui::ViewController {
 public:
  explicit MoviePlayerViewController(std::string contentPath);

  const std::string& contentPath() const { return contentPath_; }
  MovieSourceType movieSourceType = MovieSourceType::Unknown;
  void prepareToPlay();
  bool isPreparedToPlay() const { return prepared_; }
  std::shared_ptr<ui::Button> doneButton() const { return doneButton_; }

  void viewDidLoad() override;

  // Paths of every player screen that appeared, in order (tests, runner).
  static std::vector<std::string> shownPaths();
  static void resetRecords();

  void viewDidAppear(bool animated) override;

 private:
  std::string contentPath_;
  bool prepared_ = false;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Button> doneButton_;
};

}  // namespace av
