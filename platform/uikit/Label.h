#pragma once
// A text label. sizeThatFits measures with the deterministic text metrics:
// one line unconstrained when numberOfLines is 1, otherwise wrapped at the
// given width and cut to numberOfLines (0 = no limit).

#include <optional>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/View.h"

namespace ui {

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);

  const std::string& text() const { return text_; }
  // Setting the text drops any attributed text.
  virtual void setText(const std::string& t);
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  // Setting attributed text sets the plain text to its string.
  virtual void setAttributedText(const std::optional<AttributedString>& a);
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  int64_t numberOfLines() const { return lines_; }
  void setNumberOfLines(int64_t n) { lines_ = n; }
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
  bool adjustsFontSizeToFitWidth() const { return adjustsFont_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjustsFont_ = a; }
  double minimumScaleFactor() const { return minScale_; }
  void setMinimumScaleFactor(double s) { minScale_ = s; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { highlighted_ = h; }
  const std::optional<Color>& highlightedTextColor() const { return highlightedColor_; }
  void setHighlightedTextColor(const std::optional<Color>& c) { highlightedColor_ = c; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
  void setPreferredMaxLayoutWidth(double w) { preferredMaxWidth_ = w; }

  Size sizeThatFits(Size size) const override;
  // The text's rectangle inside `bounds` for at most `lines` lines (0 = no limit).
  virtual Rect textRectForBounds(const Rect& bounds, int64_t lines) const;

  std::string describeDetails() const override;

 private:
  std::string text_;
  std::optional<AttributedString> attributed_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::Natural;
  int64_t lines_ = 1;
  LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
  bool adjustsFont_ = false;
  double minScale_ = 0;
  bool highlighted_ = false;
  std::optional<Color> highlightedColor_;
  bool enabled_ = true;
  double preferredMaxWidth_ = 0;
};

}  // namespace ui
