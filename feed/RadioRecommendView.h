#pragma once
// The audio rows of a recommendation card: per recommended pupil a round
// avatar, the name and one spot holding a play, a pause and a loading
// control (tag = row), exactly one of them visible. Plays through the shared
// queue player and follows its "playStatus" on the row last tapped.

#include <cstdint>
#include <memory>
#include <vector>

#include "kit/Additions/NotificationAdditions.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class Control;
}  // namespace ui
class HomeworkDynamicModel;
class RecommendRecordsModel;
class RotatingView;

class RadioRecommendView : public ui::View, public ov::NotificationObserver {
 public:
  static constexpr double kRowHeight = 46;

  explicit RadioRecommendView(const ui::Rect& frame = {});
  ~RadioRecommendView() override;

  // Builds one row per record of the item.
  void steupVideoUi(const std::shared_ptr<HomeworkDynamicModel>& item);
  // Actions of the play and pause controls (their tag is the row).
  void playAudio(const ui::Control& sender);
  void pauseAudio(const ui::Control& sender);
  // "playStatus": applied to the current row in a block queued on the main queue.
  void handleNotification(const ns::Notification& notification) override;

  std::shared_ptr<HomeworkDynamicModel> messageModel;
  std::vector<std::shared_ptr<ui::Button>> playerButtonArrays;
  std::vector<std::shared_ptr<ui::Button>> pauseButtonArrays;
  std::vector<std::shared_ptr<RotatingView>> loadButtonArrays;
  int64_t currentChildrenIndex = 0;

 private:
  enum class Control { Play, Pause, Loading };
  void show(size_t row, Control control);
  std::vector<std::shared_ptr<RecommendRecordsModel>> records_;
  std::vector<std::shared_ptr<ui::View>> rowViews_;
};
