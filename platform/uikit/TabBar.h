#pragma once
// The tab bar: items, the selected item and look properties.

#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/Image.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/View.h"

namespace ui {

class TabBar : public View {
 public:
  static constexpr double kHeight = 49;
  TabBar();

  const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<TabBarItem>> items) { items_ = std::move(items); }
  std::shared_ptr<TabBarItem> selectedItem() const { return selected_.lock(); }
  void setSelectedItem(const std::shared_ptr<TabBarItem>& item) { selected_ = item; }
  // Index of the item with the tag, -1 when none.
  int64_t indexOfItemWithTag(int64_t tag) const;

  std::optional<Color> barTintColor;
  std::optional<Color> unselectedItemTintColor;
  std::shared_ptr<Image> backgroundImage;
  std::shared_ptr<Image> shadowImage;
  std::shared_ptr<Image> selectionIndicatorImage;
  bool translucent = true;

  // Items as [title, ...] with the selected one marked "*".
  std::string describeDetails() const override;

 private:
  std::vector<std::shared_ptr<TabBarItem>> items_;
  std::weak_ptr<TabBarItem> selected_;
};

}  // namespace ui
