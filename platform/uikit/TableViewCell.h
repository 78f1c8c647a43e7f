#pragma once
// A table row: content view, the standard labels and image (made on first
// use), accessory, selection and highlight with overridable setters.
//
// layoutSubviews (run by the platform's layout pass once the row is placed,
// and again when a standard label's text or the image changes) places what
// the cell made, as the phone's styles do. Widths come from the text
// measurer, rounded up to whole points; each label is as tall as its text
// (one line: the font's line height) and centred in the row.
//   - The image view, when it shows an image, sits 15 points in at its
//     image's size (scaled down to the row's height), centred; the labels
//     then start 15 points after it, else 15 points in.
//   - An accessory (accessoryView at its own size, else the standard type's
//     glyph size) sits 15 points from the right edge, centred; the content
//     view then ends 10 points before it and the labels at its end. Without
//     one the labels end 15 points before the right edge.
//   - Default: the title fills the row from its start to its end.
//   - Value1: the title at the start at its text's width, the detail
//     right-aligned at the end at its own; when both do not fit (10 points
//     apart) the detail keeps what the title leaves of the width, the title
//     at least half of it.
//   - Subtitle: the title above the detail (12-point font), the pair centred,
//     each at its text's width.
//   - Value2: the title right-aligned in a 67-point column, the detail 6
//     points after it at its text's width.

#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace ui {

class Label;
class ImageView;

class TableViewCell : public View {
 public:
  enum class Style { Default, Value1, Value2, Subtitle };
  enum class SelectionStyle { None, Blue, Gray, Default };
  enum class AccessoryType {
    None,
    DisclosureIndicator,
    DetailDisclosureButton,
    Checkmark,
    DetailButton
  };

  explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = "");

  Style style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  std::shared_ptr<View> contentView() const { return contentView_; }
  std::shared_ptr<Label> textLabel();
  // Null for the default style (which has no detail line).
  std::shared_ptr<Label> detailTextLabel();
  std::shared_ptr<ImageView> imageView();

  AccessoryType accessoryType = AccessoryType::None;
  std::shared_ptr<View> accessoryView;
  SelectionStyle selectionStyle = SelectionStyle::Default;
  std::shared_ptr<View> backgroundView;
  std::shared_ptr<View> selectedBackgroundView;
  EdgeInsets separatorInset{0, 15, 0, 0};

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated);
  // Called before a dequeued cell is handed out again.
  virtual void prepareForReuse() {}

  void setFrame(const Rect& f) override;
  void layoutSubviews() override;
  bool canBecomeFirstResponder() const override { return firstResponderAllowed_; }
  // Cells that show a menu opt in to first responder status.
  void setCanBecomeFirstResponder(bool c) { firstResponderAllowed_ = c; }
  std::string describeDetails() const override;

 private:
  // The content view's frame: the bounds, less the accessory's side.
  Rect contentFrame() const;
  // The accessory's size (zero without one).
  Size accessorySize() const;

  Style style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<View> placedAccessory_;  // the accessoryView added to the cell
  bool selected_ = false;
  bool highlighted_ = false;
  bool firstResponderAllowed_ = false;
};

// A reusable section header or footer.
class TableViewHeaderFooterView : public View {
 public:
  explicit TableViewHeaderFooterView(std::string reuseIdentifier = "");
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  std::shared_ptr<View> contentView() const { return contentView_; }
  std::shared_ptr<Label> textLabel();
  virtual void prepareForReuse() {}
  void setFrame(const Rect& f) override;

 private:
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
};

}  // namespace ui
