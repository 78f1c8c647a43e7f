#pragma once
// The media screens' helpers on top of GlobalUtils: the loading card (a
// progress HUD holding a turning ring and a message), its dismissals, the
// study card background, the "volume too low" status image and the local
// path of downloaded files. Main thread.

#include <memory>
#include <string>

#include "app/GlobalUtils.h"
#include "platform/uikit/Geometry.h"

namespace ui {
class ImageView;
class View;
}  // namespace ui

class MediaGlobalUtils : public GlobalUtils {
 public:
  // Tags of the loading card's parts and of the full-screen backing.
  static constexpr int64_t kLoadingBackTag = 3333;
  static constexpr int64_t kLoadingLineTag = 3335;
  static constexpr int64_t kLoadingTurnTag = 33344;
  static constexpr int64_t kBackingTag = 998877;
  // Text of showImage.
  static constexpr const char* kVolumeTooLowText = "音量过小，请调整音量大小";

  // The loading card in `view` (the key window when null), with the message
  // in "999999" at opacity 0 and in white otherwise. With `study` the study
  // card background goes into the view first.
  static void showLoadingWithBgALphaWithStudy(double alpha,
                                              const std::string& msg,
                                              const std::shared_ptr<ui::View>& view,
                                              bool study);
  // The same in the key window, without the study background.
  static void showLoadingWithBgALpha(double alpha, const std::string& msg);
  // A full-screen backing of the hex colour (tag 998877, touches pass) in the
  // view, then the card over it. Without a view the key window takes both and
  // its background becomes clear.
  static void showLoadingWithBgALphaWithBgColor(double alpha,
                                                const std::string& msg,
                                                const std::shared_ptr<ui::View>& view,
                                                const std::string& bgColor);
  // Adds the study card background ("ms_card_bg.png", stretched) to the view.
  static void addBgView(const std::shared_ptr<ui::View>& view);
  // Where the study card background lies on the current screen.
  static ui::Rect studyCardFrame();
  // Starts the endless quarter-turn animation on the image view's layer.
  static std::shared_ptr<ui::ImageView> rotate360DegreeWithImageView(
      const std::shared_ptr<ui::ImageView>& imageView);

  // GlobalUtils::dismiss, then the key window's turning ring stops and fades.
  static void dismiss();
  // dismiss, GlobalUtils::dismissMBHudFromView, then the view's backing goes
  // and its HUDs hide (the key window when `view` is null).
  static void dismissMBHudFromView(const std::shared_ptr<ui::View>& view);

  // Documents/<folder>/<MD5 of the text> (".mp3" in "audio"); the app's one
  // path rule for downloaded files.
  static std::string getLocalMd5PathFromDocument(const std::string& folder,
                                                 const std::string& string);
  // The status HUD with the image and kVolumeTooLowText (`status` is not used).
  static void showImage(const std::shared_ptr<ui::Image>& image, const std::string& status);
};
