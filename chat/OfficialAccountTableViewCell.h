#pragma once
// A row of the official-account feed: the first article of a bundle as a
// picture card (isTop) with its title over the picture, the others as a
// small picture beside the title above a separator line; all on a white
// panel inset 15 points left and right.

#include <memory>
#include <string>

#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class OfficialAccountArticleModel;

class OfficialAccountTableViewCell : public ui::TableViewCell {
 public:
  static constexpr const char* kTopIdentifier = "OfficialAccountTableViewCellIdentifierTop";
  static constexpr const char* kOtherIdentifier = "OfficialAccountTableViewCellIdentifierOther";
  static constexpr const char* kMaskImage = "officialAccountTopMask";
  static constexpr const char* kCardPlaceholder = "officilaAccountPlaceHolderImage2";
  static constexpr const char* kRowPlaceholder = "officilaAccountPlaceHolderImage1";
  static constexpr double kPanelInset = 15;

  OfficialAccountTableViewCell(Style style, const std::string& reuseIdentifier);

  // The reused or new cell for the row: the card for row 0, a row otherwise.
  static std::shared_ptr<OfficialAccountTableViewCell> OfficialAccountTableViewCellWithTableView(
      ui::TableView& table,
      const ui::IndexPath& ip);

  bool isTop = false;
  std::shared_ptr<OfficialAccountArticleModel> articleModel;
  // Loads the picture (with the placeholder of the layout) and the title.
  void setArticleModel(std::shared_ptr<OfficialAccountArticleModel> article);

  std::shared_ptr<ui::View> contentViewCus;
  std::shared_ptr<ui::ImageView> imageViewCus;
  std::shared_ptr<ui::ImageView> mask;
  std::shared_ptr<ui::Label> labelCus;
  std::shared_ptr<ui::View> separatorLine;
  std::shared_ptr<ui::View> backGroungViewCus;

  void setFrame(const ui::Rect& f) override;
  void layoutSubviews() override;
};
