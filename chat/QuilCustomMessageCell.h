#pragma once
// The cell of a big emotion: the base message cell whose bubble always has
// the kit's big-emotion layout. Until a model arrives the bubble shows the
// "imageDownloadFail" picture; a model with an image (the animated image the
// chat screen looked up) shows that image, one without loads the picture
// from its file URL through the image downloader with the model's
// failed-image picture meanwhile. Every row is 100 high.

#include <memory>
#include <string>

#include "chat/QuilBaseMessageCell.h"

class QuilCustomMessageCell : public QuilBaseMessageCell {
 public:
  static constexpr double kCellHeight = 100;
  static constexpr const char* kSendIdentifier = "QuilMessageCellSendGif";
  static constexpr const char* kRecvIdentifier = "QuilMessageCellRecvGif";
  static constexpr const char* kPlaceholderImage = "imageDownloadFail";

  QuilCustomMessageCell(Style style, const std::string& reuseIdentifier);
  ~QuilCustomMessageCell() override;

  // A cell for the model (its identifier from cellIdentifierWithModel).
  static std::shared_ptr<QuilCustomMessageCell> cellWithModel(
      const std::shared_ptr<QuilMessageModel>& model);

  static std::string cellIdentifierWithModel(const QuilMessageModel& model);
  static double cellHeightWithModel(const QuilMessageModel& model);

  bool isCustomBubbleView(const QuilMessageModel& model) const override;
  void setCustomBubbleView(const std::shared_ptr<QuilMessageModel>& model) override;
  void setCustomModel(const std::shared_ptr<QuilMessageModel>& model) override;
  void updateCustomBubbleViewMargin(const ui::EdgeInsets& margin,
                                    const std::shared_ptr<QuilMessageModel>& model) override;
};
