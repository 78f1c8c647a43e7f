#pragma once
// Appearance settings of a capture panel, read from the "Setting.json" of the
// panel's resource bundle: the title colour and size of its top-row buttons.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace ui {
class Button;
}

// The media panels' resource bundle, and the settings file inside it.
inline constexpr const char* kTakeMediaBundleName = "TakeMedia.bundle";
inline constexpr const char* kTakeMediaSettingFile = "/Setting";

class TakeMediaSetting {
 public:
  // Loads the settings from the main bundle's resource `url` + ".json" (for
  // example "TakeMedia.bundle/Setting"). A missing file, bytes that are not
  // JSON or a top level that is not an object leave `setting` nil.
  void setSettingUrl(const std::string& url);

  // The file's "settings" object; nil when there is none.
  const ns::Value& setting() const { return setting_; }

  // The hex colour text; nullopt when the key is absent or not a text.
  std::optional<std::string> TransparentButtonTitleColor() const;
  // The title size in points; 0 when absent.
  int64_t TransparentButtonTitleFont() const;

  // Styles a top-row button of a panel: the normal title colour of
  // TransparentButtonTitleColor (none when it names no colour) and the
  // system font of TransparentButtonTitleFont points.
  void applyToTopRowButton(ui::Button& button) const;

 private:
  ns::Value setting_;
};
