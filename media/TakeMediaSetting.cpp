/*
 * Reads a panel's button title colour and size from a bundled JSON file and applies them to
 * buttons. setSettingUrl has to run first; until then, or after a failed load, the getters work on
 * a nil value and report no colour and size 0.
 */
#include "media/TakeMediaSetting.h"

#include "kit/Additions/ColorAdditions.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"

void TakeMediaSetting::setSettingUrl(const std::string& url) {
  // Dropped before anything can fail, so a failed load leaves no settings from an earlier file.
  setting_ = ns::Value();
  auto path = ns::Bundle::main().pathForResource(url, "json");
  if (!path)
    return;
  auto data = ns::FileManager::read(*path);
  if (!data || data->empty())
    return;
  auto parsed = ns::JSON::parse(*data);
  if (!parsed || !parsed->isDictionary())
    return;
  setting_ = (*parsed)["settings"];
}

std::optional<std::string> TakeMediaSetting::TransparentButtonTitleColor() const {
  const ns::Value& color = setting_["TransparentButtonTitleColor"];
  if (!color.isString())
    return std::nullopt;
  return color.string();
}

int64_t TakeMediaSetting::TransparentButtonTitleFont() const {
  return setting_["TransparentButtonTitleFont"].longLongValue();
}

void TakeMediaSetting::applyToTopRowButton(ui::Button& button) const {
  const auto color = TransparentButtonTitleColor();
  button.setTitleColor(color ? ov::color::colorWithHex(*color) : std::nullopt,
                       ui::kControlStateNormal);
  button.titleLabel()->setFont(
      ui::Font::systemFontOfSize(static_cast<double>(TransparentButtonTitleFont())));
}
