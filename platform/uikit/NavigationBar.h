#pragma once
// The navigation bar: look properties (own values, else the shared
// appearance), and subviews rebuilt from the top screen's navigation item:
// back button, left items, title (view or label), right items.

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/View.h"

namespace ui {

class NavigationItem;
class Button;

enum class BarMetrics { Default = 0, Compact = 1 };

// Look values shared by every bar unless a bar sets its own.
struct NavigationBarAppearance {
  std::optional<Color> barTintColor;
  std::optional<Color> tintColor;
  std::optional<TextAttributes> titleTextAttributes;
  std::shared_ptr<Image> shadowImage;
  std::shared_ptr<Image> backIndicatorImage;
  std::shared_ptr<Image> backIndicatorTransitionMaskImage;
  std::map<BarMetrics, std::shared_ptr<Image>> backgroundImages;
  std::optional<bool> translucent;
};

class NavigationBar : public View {
 public:
  static constexpr double kHeight = 44;
  NavigationBar();

  // The appearance proxy shared by all bars.
  static NavigationBarAppearance& appearance();
  static void resetAppearance() { appearance() = {}; }

  std::optional<Color> barTintColor() const;
  void setBarTintColor(const std::optional<Color>& c) { own_.barTintColor = c; }
  std::optional<Color> barTint() const {
    return own_.tintColor ? own_.tintColor : appearance().tintColor;
  }
  void setBarTint(const std::optional<Color>& c) { own_.tintColor = c; }
  std::optional<TextAttributes> titleTextAttributes() const;
  void setTitleTextAttributes(const std::optional<TextAttributes>& a);
  std::shared_ptr<Image> shadowImage() const;
  void setShadowImage(std::shared_ptr<Image> i) { own_.shadowImage = std::move(i); }
  std::shared_ptr<Image> backIndicatorImage() const;
  void setBackIndicatorImage(std::shared_ptr<Image> i) { own_.backIndicatorImage = std::move(i); }
  std::shared_ptr<Image> backIndicatorTransitionMaskImage() const;
  void setBackIndicatorTransitionMaskImage(std::shared_ptr<Image> i) {
    own_.backIndicatorTransitionMaskImage = std::move(i);
  }
  std::shared_ptr<Image> backgroundImageForBarMetrics(BarMetrics m) const;
  void setBackgroundImage(std::shared_ptr<Image> i, BarMetrics m) {
    own_.backgroundImages[m] = std::move(i);
  }
  bool isTranslucent() const;
  void setTranslucent(bool t) { own_.translucent = t; }

  // Shows an item; `backTitle` set means a back button with that title is shown
  // (unless the item hides it); tapping it runs `onBack`.
  void showItem(const std::shared_ptr<NavigationItem>& item,
                const std::optional<std::string>& backTitle,
                std::function<void()> onBack);
  std::shared_ptr<NavigationItem> topItem() const { return item_.lock(); }
  // The back button currently shown, or null.
  std::shared_ptr<Button> backButton() const { return back_; }
  // Rebuilds the subviews from the current item.
  void rebuild();

  std::string describeDetails() const override;

 private:
  NavigationBarAppearance own_;
  std::weak_ptr<NavigationItem> item_;
  std::optional<std::string> backTitle_;
  std::function<void()> onBack_;
  std::shared_ptr<Button> back_;
};

}  // namespace ui
