/*
 * Fills in the base message cell's bubble hooks for a row that shows one picture instead of text.
 * setCustomBubbleView prepares the bubble's GIF layout, setCustomModel puts the model's picture
 * into that layout's image view, and updateCustomBubbleViewMargin adjusts the same layout. Sent
 * and received rows differ here only in their reuse identifier.
 */
#include "chat/QuilCustomMessageCell.h"

#include "chat/QuilBubbleView.h"
#include "chat/kit/QuilMessageModel.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"

QuilCustomMessageCell::QuilCustomMessageCell(Style style, const std::string& reuseIdentifier)
    : QuilBaseMessageCell(style, reuseIdentifier) {}

QuilCustomMessageCell::~QuilCustomMessageCell() = default;

std::shared_ptr<QuilCustomMessageCell> QuilCustomMessageCell::cellWithModel(
    const std::shared_ptr<QuilMessageModel>& model) {
  // A null model can't be dereferenced for its side, so it falls back to the received identifier.
  const std::string identifier = model ? cellIdentifierWithModel(*model) : kRecvIdentifier;
  return create<QuilCustomMessageCell>(Style::Default, identifier, model);
}

std::string QuilCustomMessageCell::cellIdentifierWithModel(const QuilMessageModel& model) {
  return model.isSender ? kSendIdentifier : kRecvIdentifier;
}

double QuilCustomMessageCell::cellHeightWithModel(const QuilMessageModel&) {
  return kCellHeight;
}

bool QuilCustomMessageCell::isCustomBubbleView(const QuilMessageModel&) const {
  return true;
}

void QuilCustomMessageCell::setCustomBubbleView(const std::shared_ptr<QuilMessageModel>&) {
  // The layout is set up first because the next line uses its image view without a null check.
  bubbleView()->setupGifBubbleView();
  bubbleView()->imageView->setImage(ui::Image::named(kPlaceholderImage));
}

// With a null model or no image view, the bubble keeps the picture it already has.
void QuilCustomMessageCell::setCustomModel(const std::shared_ptr<QuilMessageModel>& model) {
  auto& downloader = svc::ImageDownloader::shared();
  auto imageView = bubbleView()->imageView;
  if (model && imageView) {
    if (model->image) {
      // A reused cell may still have a download running for this image view; left alone, it could
      // finish later and replace the image set here.
      downloader.cancelImageLoad(*imageView);
      imageView->setImage(model->image);
    } else {
      downloader.setImageWithURL(imageView, model->fileURLPath,
                                 ui::Image::named(model->failImageName));
    }
  }
  // The avatar follows in the base cell's setModel.
}

void QuilCustomMessageCell::updateCustomBubbleViewMargin(const ui::EdgeInsets& margin,
                                                         const std::shared_ptr<QuilMessageModel>&) {
  bubbleView()->updateGifMargin(margin);
}
