#pragma once
// A multi-line text view. Typing (replaceCharacters) asks the delegate, then
// calls textViewDidChange and posts kTextViewTextDidChangeNotification with
// the view as object. Setting text in code does neither. While the view holds
// attributed text, replacements keep the attributes (and inline attachments)
// of the rest of it; plain typed text takes the attributes of the character
// before it, without its attachment or link.
// Measurement: text wrapped at the width minus 10 points of line padding,
// plus the container inset (8 points top and bottom by default).

#include <memory>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextField.h"

namespace ui {

class TextView;

inline constexpr const char* kTextViewTextDidChangeNotification =
    "UITextViewTextDidChangeNotification";

class TextViewDelegate : public ScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  virtual bool textViewShouldChangeTextInRange(TextView&,
                                               Range /*range*/,
                                               const std::string& /*replacementText*/) {
    return true;
  }
  virtual void textViewDidChange(TextView&) {}
  virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView {
 public:
  static constexpr double kLinePadding = 5;

  TextView();
  explicit TextView(const Rect& frame);

  const std::string& text() const { return text_; }
  virtual void setText(const std::string& t);
  const std::optional<AttributedString>& attributedText() const { return attributed_; }
  void setAttributedText(const std::optional<AttributedString>& a);
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; }
  TextAlignment textAlignment = TextAlignment::Natural;
  bool editable = true;
  bool selectable = true;
  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  // The return key is disabled while the view has no text.
  bool enablesReturnKeyAutomatically = false;
  EdgeInsets textContainerInset{8, 0, 8, 0};
  Range selectedRange;
  std::shared_ptr<View> inputAccessoryView;

  std::weak_ptr<TextViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<TextViewDelegate> d);

  bool canBecomeFirstResponder() const override { return editable || selectable; }
  // Only an editable text view brings up the keyboard.
  bool takesKeyInput() const override { return editable; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  // Replaces a UTF-16 range (the caret moves after the replacement); false
  // when refused (not editable, a range outside the text or splitting a
  // surrogate pair, or the delegate said no).
  bool replaceCharacters(Range range, const std::string& replacement);
  // The same with styled text (the delegate is asked with its plain string).
  bool replaceCharacters(Range range, const AttributedString& replacement);
  // Insert at the end of the text and delete its last character.
  bool insertText(const std::string& text);
  bool deleteBackward();

  Size sizeThatFits(Size size) const override;
  void setFrame(const Rect& f) override;
  std::string describeDetails() const override;

 private:
  void updateContentSize();
  bool replace(Range range, const std::string& plain, const AttributedString* styled);

  std::string text_;
  std::optional<AttributedString> attributed_;
  Font font_ = Font::systemFontOfSize(12);
  Color textColor_ = Color::blackColor();
  std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace ui
