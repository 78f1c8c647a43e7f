#pragma once
// The frame every native feed card shares: date line, white panel with the
// header and subject badge, the teacher's name and message, the flower board
// on its light panel and the quiz watermark. Subclasses place the divider and
// their buttons after the base layout and end with finishLayout().

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/TableViewCell.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui
class HomeworkDescriptionView;
class HomeworkDynamicModel;
class HomeworkHeaderView;
class HomeworkTableViewCellDelegate;

class HomeworkBaseTableViewCell : public ui::TableViewCell {
 public:
  HomeworkBaseTableViewCell(Style style, std::string reuseIdentifier);

  // Lays the card out from the model (kept unless isSetMessageModel) and sets
  // the card's own frame; its height is the row height.
  virtual void setMessageModel(const std::shared_ptr<HomeworkDynamicModel>& model);

  std::shared_ptr<HomeworkDynamicModel> messageModel;
  bool isSetMessageModel = false;
  bool sendQuizFlower = false;
  std::string buttonUrl;
  std::weak_ptr<HomeworkTableViewCellDelegate> delegate;

  std::shared_ptr<ui::Label> labelCreateTime;
  std::shared_ptr<ui::View> viewContent;
  std::shared_ptr<HomeworkHeaderView> headerView;
  std::shared_ptr<ui::Label> teacherNameLabel;
  std::shared_ptr<ui::Label> teacherSayContentLabel;
  std::shared_ptr<HomeworkDescriptionView> homeworkDescriptionView;
  std::shared_ptr<ui::View> innerContentView;
  std::shared_ptr<ui::ImageView> lineImageView;
  std::shared_ptr<ui::ImageView> watermarking;

 protected:
  // Whether the homework type holds `word` (false for a missing type).
  bool typeContains(const char* word) const;
  bool collapsedQuiz() const { return typeContains("QUIZ") && !sendQuizFlower; }
  // The divider at `top`, full panel width, 10 high.
  void placeDivider(double top);
  // The panel ends 15 below `bottom`; the card's frame follows it.
  void finishLayout(double bottom);
  // The panel at `top` with `height`; the card is as high as the panel's bottom.
  void placePanel(double top, double height);
  // Header text of the star, notice and common cards: left-aligned, 5a70d6.
  void setHeaderText(const std::string& text, const ui::Rect& frame);
  // `buttonUrl` with "&sid=" and the model's child appended as they stand.
  std::string childLink() const;
  // The analytics operation "<lower-cased type>_<suffix>" in "hwstatus".
  // `htmlF`: extra fields of the record.
  void logOperation(const std::string& suffix, const ns::Value& htmlF = ns::Value()) const;
  void showDetail() const;

  // Runs `action` on touch up inside (the button belongs to this card).
  void onTap(ui::Button& button, std::function<void()> action);
  // Buttons of the standard row (35 high).
  static std::shared_ptr<ui::Button> filledButton(const char* colour, bool boldTitle);
  static std::shared_ptr<ui::Button> outlinedButton();
  static ui::Rect leftPlace(double top);
  static ui::Rect rightPlace(double top);
};
