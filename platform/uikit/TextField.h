#pragma once
// A one-line text field. Typing goes through replaceCharacters (what
// ui::testing::type uses): the delegate may refuse each change; an accepted
// change sends EditingChanged and posts kTextFieldTextDidChangeNotification.
// Setting text in code does neither.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Font.h"

namespace ui {

class TextField;
class Image;

inline constexpr const char* kTextFieldTextDidChangeNotification =
    "UITextFieldTextDidChangeNotification";

enum class KeyboardType {
  Default,
  ASCIICapable,
  NumbersAndPunctuation,
  URL,
  NumberPad,
  PhonePad,
  NamePhonePad,
  EmailAddress,
  DecimalPad
};
enum class ReturnKeyType {
  Default,
  Go,
  Google,
  Join,
  Next,
  Route,
  Search,
  Send,
  Yahoo,
  Done,
  EmergencyCall,
  Continue
};

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  virtual bool textFieldShouldChangeCharactersInRange(TextField&,
                                                      Range /*range*/,
                                                      const std::string& /*replacementString*/) {
    return true;
  }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
 public:
  enum class BorderStyle { None, Line, Bezel, RoundedRect };
  enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };

  TextField();
  explicit TextField(const Rect& frame);

  const std::string& text() const { return text_; }
  virtual void setText(const std::string& t) { text_ = t; }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& p) { placeholder_ = p; }
  const std::optional<AttributedString>& attributedPlaceholder() const {
    return attributedPlaceholder_;
  }
  void setAttributedPlaceholder(const std::optional<AttributedString>& a);
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; }
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c) { textColor_ = c; }

  TextAlignment textAlignment = TextAlignment::Natural;
  BorderStyle borderStyle = BorderStyle::None;
  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  bool secureTextEntry = false;
  ViewMode clearButtonMode = ViewMode::Never;
  bool clearsOnBeginEditing = false;
  bool adjustsFontSizeToFitWidth = false;
  double minimumFontSize = 0;
  bool enablesReturnKeyAutomatically = false;
  std::shared_ptr<Image> background;
  std::shared_ptr<View> leftView;
  ViewMode leftViewMode = ViewMode::Never;
  std::shared_ptr<View> rightView;
  ViewMode rightViewMode = ViewMode::Never;
  std::shared_ptr<View> inputAccessoryView;
  std::shared_ptr<View> inputView;

  std::weak_ptr<TextFieldDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }

  bool isEditing() const { return isFirstResponder(); }
  bool canBecomeFirstResponder() const override;
  bool takesKeyInput() const override { return isEnabled(); }
  // Asks the delegate, then starts editing (EditingDidBegin, didBeginEditing).
  bool becomeFirstResponder() override;
  // Asks the delegate, then ends editing (didEndEditing, EditingDidEnd).
  bool resignFirstResponder() override;

  // A keyboard edit of `range` (UTF-16 units). Returns whether it was applied.
  bool replaceCharacters(Range range, const std::string& replacement);
  // Typing at the end / the delete key.
  bool insertText(const std::string& text);
  bool deleteBackward();
  // The clear button: asks textFieldShouldClear, then empties the field.
  bool tapClearButton();
  // The return key: answers textFieldShouldReturn (EditingDidEndOnExit when YES).
  bool pressReturn();

  virtual Rect textRectForBounds(const Rect& bounds) const;
  virtual Rect placeholderRectForBounds(const Rect& bounds) const;
  virtual Rect editingRectForBounds(const Rect& bounds) const;

  std::string describeDetails() const override;

 private:
  void textChanged();

  std::string text_;
  std::string placeholder_;
  std::optional<AttributedString> attributedPlaceholder_;
  Font font_ = Font::systemFontOfSize(17);
  Color textColor_ = Color::blackColor();
  std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace ui
