/*
 * Defines the views a collection shows and reuses: a base that carries a reuse identifier and a
 * reuse hook, and a cell that adds a content view plus selected and highlighted flags. The flag
 * setters only store the value, so a subclass that changes its look with the state overrides them.
 */
#pragma once
// Cells and supplementary views of a collection.

#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace ui {

class CollectionView;

class CollectionReusableView : public View {
 public:
  explicit CollectionReusableView(const Rect& frame = {}) : View(frame) {}
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  virtual void prepareForReuse() {}

 private:
  // The identifier has no public setter; friendship lets the collection assign it.
  friend class CollectionView;
  std::string reuseIdentifier_;
};

class CollectionViewCell : public CollectionReusableView {
 public:
  explicit CollectionViewCell(const Rect& frame = {});
  std::shared_ptr<View> contentView() const { return contentView_; }
  std::shared_ptr<View> backgroundView;
  std::shared_ptr<View> selectedBackgroundView;
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s) { selected_ = s; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h) { highlighted_ = h; }
  void setFrame(const Rect& f) override;
  std::string describeDetails() const override { return selected_ ? " selected" : ""; }

 private:
  std::shared_ptr<View> contentView_;
  bool selected_ = false;
  bool highlighted_ = false;
};

}  // namespace ui
