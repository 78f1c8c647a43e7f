#pragma once
// A table row: content view, the standard labels and image (made on first
// use), accessory, selection and highlight with overridable setters.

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
  bool canBecomeFirstResponder() const override { return firstResponderAllowed_; }
  // Cells that show a menu opt in to first responder status.
  void setCanBecomeFirstResponder(bool c) { firstResponderAllowed_ = c; }
  std::string describeDetails() const override;

 private:
  Style style_;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_;
  std::shared_ptr<Label> detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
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
