/*
 * Builds the page view on the first setModel and hands each model on to it, so a reused cell keeps
 * one page and only swaps the picture. The cell's view tree owns the page, and scrollView_ merely
 * observes it.
 */
#include "media/OVPhotoBrowserCell.h"

#include "media/OVPhotoBrowserView.h"

OVPhotoBrowserCell::OVPhotoBrowserCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {}

void OVPhotoBrowserCell::ensurePage() {
  if (scrollView_.lock())
    return;
  auto page = OVPhotoBrowserView::create(ui::Rect(0, 0, frame().width(), frame().height()));
  page->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight |
                            ui::kAutoresizingFlexibleLeftMargin |
                            ui::kAutoresizingFlexibleRightMargin |
                            ui::kAutoresizingFlexibleTopMargin |
                            ui::kAutoresizingFlexibleBottomMargin);
  addSubview(page);
  scrollView_ = page;
}

void OVPhotoBrowserCell::setFrame(const ui::Rect& f) {
  ui::CollectionViewCell::setFrame(f);
  // The page follows the cell's size (cells are built before their frame).
  if (auto page = scrollView_.lock()) {
    // makeSize puts the zoom back to 1, so a frame change that keeps the size, such as a move
    // along x, must not reach it.
    if (page->frame().size.width != f.width() || page->frame().size.height != f.height()) {
      page->setFrame(ui::Rect(0, 0, f.width(), f.height()));
      page->makeSize();
    }
  }
}

void OVPhotoBrowserCell::setModel(const std::shared_ptr<OVPhotoBrowserModel>& model) {
  model_ = model;
  ensurePage();
  scrollView_.lock()->setModel(model);
}
