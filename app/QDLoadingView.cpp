/*
 * Stacks a centred animated picture over a stretched background and stays hidden until a caller
 * shows it. Showing and hiding switch the animation and the whole view together, while the
 * background's alpha is set on its own and is left alone by both.
 */
#include "app/QDLoadingView.h"

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"

std::vector<std::shared_ptr<ui::Image>> loadingAnimationFrames() {
  return {ui::Image::named("loading0001.png"), ui::Image::named("loading0002.png"),
          ui::Image::named("loading0003.png"), ui::Image::named("loading0004.png")};
}

QDLoadingView::QDLoadingView(const ui::Rect& frame) : ui::View(frame) {
  const double w = frame.size.width;
  const double h = frame.size.height;
  imageViewBg = ui::make<ui::ImageView>(ui::Rect(0, 0, w, h));
  imageViewBg->setImage(
      ui::Image::named("study_studyrecord.png")->stretchableImageWithLeftCapWidth(51, 54));
  imageViewBg->setUserInteractionEnabled(true);
  addSubview(imageViewBg);

  // In a 320 by 480 frame this gives x (320 - 159) / 2 = 80.5 and y 180. The position is worked
  // out once, from the constructor's frame.
  imageViewLoading = ui::make<ui::ImageView>(
      ui::Rect((w - kLoadingWidth) / 2, (h - kLoadingHeight) / 2, kLoadingWidth, kLoadingHeight));
  imageViewLoading->setAnimationImages(loadingAnimationFrames());
  imageViewLoading->setAnimationDuration(1.0);
  addSubview(imageViewLoading);

  hideLoading();
}

void QDLoadingView::setBLoadingBg(bool show) {
  bLoadingBg_ = show;
  imageViewBg->setAlpha(show ? 1 : 0);
}

void QDLoadingView::showLoading() {
  imageViewLoading->stopAnimating();
  imageViewLoading->startAnimating();
  setHidden(false);
}

void QDLoadingView::hideLoading() {
  imageViewLoading->stopAnimating();
  setHidden(true);
}
