/*
 * Lays out the content of a table row in four styles, and supplies a simpler header and footer
 * view. Labels and the image view are created the first time they are asked for and live in a
 * content view, which gives up room on the right to the accessory. Their text and image setters
 * find the enclosing cell and mark it for layout, so a later layoutSubviews places everything from
 * fresh measurements. That pass works from the outside in: accessory, content view, image, then
 * the labels in the width that remains.
 */
#include "platform/uikit/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

namespace {

constexpr double kMargin = 15;        // from the row's edges, and after the image
constexpr double kAccessoryGap = 10;  // between the content and the accessory
constexpr double kValue1Gap = 10;     // between a value-1 title and its detail
constexpr double kValue2Column = 67;  // a value-2 title's column
constexpr double kValue2Gap = 6;      // between that column and the detail
constexpr double kSubtitleFontSize = 12;

// The cell that holds `v` (through its content view), or null.
TableViewCell* cellOf(View* v) {
  // The walk starts at the parent and climbs through any number of views. A label not yet added to
  // a cell yields null, which is why the getters below ask for layout themselves after adding one.
  for (View* p = v ? v->superviewPtr() : nullptr; p; p = p->superviewPtr())
    if (auto* cell = dynamic_cast<TableViewCell*>(p))
      return cell;
  return nullptr;
}

// The standard labels and image view: a change of what they show lays the
// cell out again (their sizes place them). They print as the views they are.
class CellLabel : public Label {
 public:
  using Label::Label;
  std::string className() const override { return "Label"; }
  void setText(const std::string& t) override {
    // Must be worked out before the base call, after which text() would already match. Replacing
    // attributed text counts as a change even when the characters are equal.
    const bool changed = t != text() || attributedText();
    Label::setText(t);
    if (auto* cell = changed ? cellOf(this) : nullptr)
      cell->setNeedsLayout();
  }
  void setAttributedText(const std::optional<AttributedString>& a) override {
    Label::setAttributedText(a);
    if (auto* cell = cellOf(this))
      cell->setNeedsLayout();
  }
};

class CellImageView : public ImageView {
 public:
  std::string className() const override { return "ImageView"; }
  void setImage(std::shared_ptr<Image> i) override {
    // Compares pointers, and has to run before `i` is moved from. Setting the same image object
    // again costs no layout.
    const bool changed = i != image();
    ImageView::setImage(std::move(i));
    if (auto* cell = changed ? cellOf(this) : nullptr)
      cell->setNeedsLayout();
  }
};

// The label's text size at most `width` wide: one line at the font's line
// height, or wrapped at `width` for a label of more lines. Whole points.
Size textSize(const Label& label, double width) {
  width = std::max(0.0, width);
  Size s;
  // One line is measured without a limit and only cut to `width` in the return, so long text gets
  // the full width on offer.
  if (label.numberOfLines() == 1) {
    s = {TextMeasurer::sizeOfText(label.text(), label.font()).width,
         TextMeasurer::lineHeight(label.font())};
  } else {
    s = TextMeasurer::boundingSize(label.text(), label.font(), width,
                                   static_cast<int>(label.numberOfLines()));
    // Keeps at least one line of height, even for empty text.
    s.height = std::max(s.height, TextMeasurer::lineHeight(label.font()));
  }
  // Rounding up comes before the cap: text 100.2 wide gives 101, but only 100.5 when that is the
  // limit.
  return {std::min(std::ceil(s.width), width), std::ceil(s.height)};
}

// The label's width when it may take at most `width` (its text's, rounded up).
double textWidth(const Label& label, double width) {
  return textSize(label, width).width;
}

}  // namespace

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  contentView_ = std::make_shared<View>(bounds());
  addSubview(contentView_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    // A provisional frame; the layout requested below replaces it.
    textLabel_ = std::make_shared<CellLabel>(
        Rect(kMargin, 0, frame().width() - 2 * kMargin, frame().height()));
    if (style_ == Style::Value2)
      textLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  // The default style has no detail label, so callers must be ready for null.
  if (style_ == Style::Default)
    return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<CellLabel>(
        Rect(kMargin, 0, frame().width() - 2 * kMargin, frame().height()));
    detailTextLabel_->setFont(
        Font::systemFontOfSize(style_ == Style::Subtitle ? kSubtitleFontSize : 17));
    if (style_ == Style::Value1)
      detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<CellImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

// A custom accessoryView wins over accessoryType and is taken at its current frame size, so it
// must be sized before the cell is laid out. A width of zero reserves no room.
Size TableViewCell::accessorySize() const {
  if (accessoryView)
    return accessoryView->frame().size;
  switch (accessoryType) {
    case AccessoryType::None:
      return {};
    case AccessoryType::DisclosureIndicator:
      return {8, 13};
    case AccessoryType::Checkmark:
      return {14, 11};
    case AccessoryType::DetailButton:
      return {22, 22};
    case AccessoryType::DetailDisclosureButton:
      return {42, 22};
  }
  return {};
}

Rect TableViewCell::contentFrame() const {
  const Size b = frame().size;
  const Size accessory = accessorySize();
  if (accessory.width <= 0)
    return Rect(0, 0, b.width, b.height);
  // A 320 wide cell with a disclosure indicator leaves 320 - 15 - 8 - 10 = 287 for the content.
  const double end = b.width - kMargin - accessory.width - kAccessoryGap;
  return Rect(0, 0, std::max(0.0, end), b.height);
}

void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  const Size b = bounds().size;
  // The accessory view joins the cell (one set in place of another leaves).
  if (placedAccessory_ != accessoryView) {
    // The old view is removed only while it is still a child of this cell; if it has since been
    // moved elsewhere, it stays with its new parent.
    if (placedAccessory_ && placedAccessory_->superviewPtr() == this)
      placedAccessory_->removeFromSuperview();
    placedAccessory_ = accessoryView;
    if (accessoryView)
      addSubview(accessoryView);
  }
  const Size accessory = accessorySize();
  if (accessoryView)
    accessoryView->setFrame(Rect(b.width - kMargin - accessory.width,
                                 std::round((b.height - accessory.height) / 2), accessory.width,
                                 accessory.height));
  const Rect content = contentFrame();
  contentView_->setFrame(content);
  const double h = content.height();
  // With an accessory the content view already stops short of it, so the right margin is taken off
  // only without one: 320 wide gives 305.
  const double end = content.width() - (accessory.width > 0 ? 0 : kMargin);
  double start = kMargin;
  if (imageView_) {
    Size image = imageView_->isHidden() ? Size{} : imageView_->sizeThatFits({});
    // An image taller than the row shrinks in proportion: 60 by 88 in a 44 high row becomes 30 by
    // 44, and the text then starts at 15 + 30 + 15 = 60.
    if (image.height > h && image.height > 0)
      image = {image.width * h / image.height, h};
    if (image.width > 0 && image.height > 0) {
      imageView_->setFrame(
          Rect(kMargin, std::round((h - image.height) / 2), image.width, image.height));
      start = kMargin + image.width + kMargin;
    }
  }
  const double width = std::max(0.0, end - start);
  Label* title = textLabel_.get();
  // Null for a hidden detail label too, so the title can use its room; the label itself still gets
  // a frame below.
  Label* detail =
      detailTextLabel_ && !detailTextLabel_->isHidden() ? detailTextLabel_.get() : nullptr;
  // Centres a label vertically at its text height, capped at the row's: 21 in a 44 high row lands
  // at y 12.
  auto centred = [h](Label& label, double x, double w) {
    const double lh = std::min(h, textSize(label, w).height);
    label.setFrame(Rect(x, std::round((h - lh) / 2), w, lh));
  };
  switch (style_) {
    case Style::Default:
      if (title)
        title->setFrame(Rect(start, 0, width, h));
      break;
    case Style::Value1: {
      const double tw = title ? textWidth(*title, width) : 0;
      const double dw = detail ? textWidth(*detail, width) : 0;
      double titleWidth = tw, detailWidth = dw;
      if (tw > 0 && dw > 0 && tw + kValue1Gap + dw > width) {
        // When both don't fit, the title is assured its text width or half the room, whichever is
        // less, and the detail takes what is left. With 290 to share, a title of 200 and a detail
        // of 150 become 145 and 135, plus the gap of 10.
        detailWidth = std::max(0.0, std::min(dw, width - kValue1Gap - std::min(tw, width / 2)));
        titleWidth = std::max(0.0, std::min(tw, width - kValue1Gap - detailWidth));
      }
      if (title)
        centred(*title, start, titleWidth);
      // Set from the right edge, so the detail ends where the content does; a hidden one gets zero
      // width.
      if (detailTextLabel_)
        centred(*detailTextLabel_, start + width - (detail ? detailWidth : 0), detailWidth);
      break;
    }
    case Style::Subtitle: {
      const Size ts = title ? textSize(*title, width) : Size{};
      const bool showsDetail = detail && !detail->text().empty();
      const Size ds = detailTextLabel_ ? textSize(*detailTextLabel_, width) : Size{};
      // Title and detail are centred as one block: heights 21 and 15 in a 44 high row start at y
      // 4, with the detail at 25. An empty or hidden detail counts for nothing, leaving the title
      // centred alone.
      const double top = std::round((h - ts.height - (showsDetail ? ds.height : 0)) / 2);
      if (title)
        title->setFrame(Rect(start, top, ts.width, ts.height));
      if (detailTextLabel_)
        detailTextLabel_->setFrame(
            Rect(start, top + ts.height, showsDetail ? ds.width : 0, showsDetail ? ds.height : 0));
      break;
    }
    case Style::Value2: {
      // The title column is fixed, so details line up from row to row: without an image they start
      // at 15 + 67 + 6 = 88. A narrower cell shrinks the column first to what there is.
      const double column = std::min(kValue2Column, width);
      if (title)
        centred(*title, start, column);
      const double rest = std::max(0.0, width - column - kValue2Gap);
      if (detailTextLabel_)
        centred(*detailTextLabel_, start + column + kValue2Gap, textWidth(*detailTextLabel_, rest));
      break;
    }
  }
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
}

void TableViewCell::setFrame(const Rect& f) {
  View::setFrame(f);
  // Resizes the content view at once; the labels and image are placed only in layoutSubviews.
  if (contentView_)
    contentView_->setFrame(contentFrame());
}

std::string TableViewCell::describeDetails() const {
  std::string s;
  if (selected_)
    s += " selected";
  return s;
}

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)) {
  contentView_ = std::make_shared<View>();
  addSubview(contentView_);
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
  if (!textLabel_) {
    // The frame comes from the view's size at the first call, 15 in from each side: a 320 wide
    // view gives 290.
    textLabel_ = std::make_shared<Label>(Rect(15, 0, frame().width() - 30, frame().height()));
    contentView_->addSubview(textLabel_);
  }
  return textLabel_;
}

void TableViewHeaderFooterView::setFrame(const Rect& f) {
  View::setFrame(f);
  // Unlike in a cell, the content view covers the whole area, as there is no accessory to make
  // room for.
  if (contentView_)
    contentView_->setFrame(Rect(0, 0, f.width(), f.height()));
}

}  // namespace ui
