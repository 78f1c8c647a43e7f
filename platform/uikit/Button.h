#pragma once
// A button with per-state title, title colour, image and background image.
// A value for a combined state (selected | highlighted) is looked up exactly,
// then for selected, then for normal.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Control.h"
#include "platform/uikit/Image.h"

namespace ui {

class Label;
class ImageView;

class Button : public Control {
 public:
  enum class Type { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

  Button();
  explicit Button(const Rect& frame);
  explicit Button(Type type);
  static std::shared_ptr<Button> buttonWithType(Type type) {
    return std::make_shared<Button>(type);
  }

  Type buttonType() const { return type_; }

  // Per-state values; setting nullopt / null removes only that state's value.
  void setTitle(const std::optional<std::string>& title, unsigned state);
  std::optional<std::string> titleForState(unsigned state) const;
  void setTitleColor(const std::optional<Color>& color, unsigned state);
  std::optional<Color> titleColorForState(unsigned state) const;
  void setImage(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> imageForState(unsigned state) const;
  void setBackgroundImage(std::shared_ptr<Image> image, unsigned state);
  std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  std::optional<Color> currentTitleColor() const { return titleColorForState(state()); }
  std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
  std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

  // The label showing the current title (font lives here).
  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }

  EdgeInsets contentEdgeInsets;
  EdgeInsets titleEdgeInsets;
  EdgeInsets imageEdgeInsets;
  bool adjustsImageWhenHighlighted = true;
  bool adjustsImageWhenDisabled = true;
  bool showsTouchWhenHighlighted = false;

  // Title width + image width + content insets; height of the taller of the two.
  Size sizeThatFits(Size size) const override;
  std::string describeDetails() const override;

 protected:
  void stateChanged() override;

 private:
  void setup();
  template <class T>
  static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);

  Type type_ = Type::Custom;
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, std::shared_ptr<Image>> images_;
  std::map<unsigned, std::shared_ptr<Image>> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
