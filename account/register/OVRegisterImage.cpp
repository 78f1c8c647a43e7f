/*
 * Looks up module pictures by putting the folder of the handle's current style before the name, so
 * a style change affects later lookups only.
 */
#include "account/register/OVRegisterImage.h"

#include "account/register/OVRegisterHandle.h"
#include "platform/uikit/Image.h"

std::string OVRegisterImage::prefixForStyle(int32_t styleType) {
  switch (styleType) {
    case 0:
      return "OVRegisterModule.bundle/type1/";
    case 1:
      return "OVRegisterModule.bundle/type2/";
    default:
      return "";
  }
}

std::shared_ptr<ui::Image> OVRegisterImage::imageNamedNoStretching(const std::string& name) {
  return ui::Image::named(prefixForStyle(OVRegisterHandle::sharedRegisterHandle()->styleType()) +
                          name);
}

std::shared_ptr<ui::Image> OVRegisterImage::imageNamed(const std::string& name) {
  auto image = imageNamedNoStretching(name);
  if (!image)
    return nullptr;
  ui::Size s = image->size();
  // A picture 40 wide and 20 high gets insets of 10, 20, 10 and 20.
  return image->resizableImageWithCapInsets({s.height / 2, s.width / 2, s.height / 2, s.width / 2});
}
