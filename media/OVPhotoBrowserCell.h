#pragma once
// A page cell of the photo browser: it holds one OVPhotoBrowserView sized
// with the cell.

#include <memory>

#include "platform/uikit/CollectionViewCell.h"

class OVPhotoBrowserModel;
class OVPhotoBrowserView;

class OVPhotoBrowserCell : public ui::CollectionViewCell {
 public:
  explicit OVPhotoBrowserCell(const ui::Rect& frame);

  std::shared_ptr<OVPhotoBrowserModel> model() const { return model_; }
  void setModel(const std::shared_ptr<OVPhotoBrowserModel>& model);
  std::shared_ptr<OVPhotoBrowserView> scrollView() const { return scrollView_.lock(); }
  void setFrame(const ui::Rect& f) override;

 private:
  void ensurePage();

  std::shared_ptr<OVPhotoBrowserModel> model_;
  std::weak_ptr<OVPhotoBrowserView> scrollView_;
};
