#pragma once
// An item of a navigation bar or toolbar: a title, an image or a custom view.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Color.h"

namespace ui {

class View;
class Image;

class BarButtonItem {
 public:
  enum class Style { Plain, Bordered, Done };
  enum class SystemItem { None, Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace };
  using Action = std::function<void(BarButtonItem&)>;

  BarButtonItem() = default;
  BarButtonItem(std::string title, Style style, Action action = nullptr)
      : title(std::move(title)), style(style), action(std::move(action)) {}
  BarButtonItem(std::shared_ptr<Image> image, Style style, Action action = nullptr)
      : image(std::move(image)), style(style), action(std::move(action)) {}
  explicit BarButtonItem(std::shared_ptr<View> customView) : customView(std::move(customView)) {}
  static std::shared_ptr<BarButtonItem> fixedSpace(double width);
  static std::shared_ptr<BarButtonItem> system(SystemItem item, Action action = nullptr);

  std::string title;
  std::shared_ptr<Image> image;
  Style style = Style::Plain;
  SystemItem systemItem = SystemItem::None;
  std::shared_ptr<View> customView;
  Action action;
  double width = 0;
  bool enabled = true;
  int64_t tag = 0;
  std::optional<Color> tintColor;

  // Runs the action (what a tap on the item does) when enabled.
  bool trigger();
};

}  // namespace ui
