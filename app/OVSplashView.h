#pragma once
// The splash advert laid over the window at launch (tag 77777). Each launch
// fetches the advert for later launches and downloads its image; an advert
// shows only when its image is on disk and decodes as a picture, and now lies
// in (startTime, endTime]. A download or a kept file that is no picture is
// deleted and fetched again, never shown as an advert without its picture.
// The download is checked off the main thread and what the check decoded is
// kept, re-encoded, no larger than the screen in pixels (scaled down, aspect
// kept), so a launch decodes at most a screen's worth of a picture made here;
// the download then goes. A check the app's end cuts keeps nothing, and the
// next start checks the download again. A whole advert answer removes the
// kept pictures and downloads of adverts it no longer names.
// It stays "showSeconds" seconds (in (0, 10], else 3); skip or a tap ends it
// early and cancels the timed dismiss, so the activity pop-up is asked once.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/View.h"

namespace dispatch {
class Timer;
}
namespace ui {
class Image;
}

class OVSplashView : public ui::View {
 public:
  static constexpr int64_t kSplashTag = 77777;
  static constexpr double kDefaultSeconds = 3;
  static constexpr const char* kLoadPath = "client/loadwelcomeimg.api";

  explicit OVSplashView(const ui::Rect& frame);

  // What a tap on an advert with a plain link does (gets the advert).
  std::function<void(const ns::Value& advert)> clickBlock;

  void active();
  bool bDuratioGuidPage() const;
  void showActiveGuidPage();
  void addGuidPage(const std::vector<std::string>& paths);
  void skipAction();
  void splashLinkAction();
  void dismissSplash();
  void requestImage();
  static void downLoadUrls(const std::vector<std::string>& urls);

  static std::string welcomeDocument() { return "WelcomeDocumentPrimarySchool"; }
  static std::string currentAdvertKey() { return welcomeDocument() + "-SplashADInfo"; }
  static std::string showingKey() { return currentAdvertKey() + "_showing"; }
  // Display time for a "showSeconds" value.
  static double displaySeconds(const ns::Value& showSeconds);
  static std::string imageUrlOf(const ns::Value& advert);
  static std::string imagePathFor(const std::string& url);
  // Where the pictures' downloads wait for their check (a folder of the
  // advert's own in the app's tmp folder), and that of a picture (made on
  // the way; empty when it cannot be).
  static std::string downloadFolder();
  static std::string downloadPathFor(const std::string& url);

  // The box a kept picture fits in: the main screen's size in pixels (its
  // points times its scale). Read on the main thread.
  struct PixelBox {
    int width = 0;
    int height = 0;
  };
  static PixelBox screenPixelBox();
  enum class Kept { Kept, NotAPicture, Unnamed, Left };
  // The check of a download: when it decodes as a picture, its pixels
  // (scaled down into `box` when larger) are kept as `dest`, re-encoded and
  // written whole, and the download is deleted; so is one that is no picture
  // or over the decoder's cap (refused from its header, undecoded), and one
  // the last advert answer no longer names (Unnamed, nothing kept). Left as
  // it is for a later start's check, nothing written, once `abandoned`
  // answers true (the app has ended) or when the write fails.
  static Kept keepPicture(const std::string& download,
                          const std::string& dest,
                          PixelBox box,
                          const std::function<bool()>& abandoned = {});
  // The launch's load of a kept picture: its header first, then a decode
  // only of one that fits `box`. A larger one (kept for another screen) goes
  // back to `download` for a check and a file that is no picture is deleted;
  // both give null.
  static std::shared_ptr<ui::Image> loadKeptPicture(const std::string& path,
                                                    const std::string& download,
                                                    PixelBox box);

 private:
  // An advert answer's "imgInfo": stored (or the stored one removed) and its
  // picture fetched when missing.
  static void storeAnswer(const ns::Value& info);
  // After a whole answer: the advert's files that the advert now stored does
  // not name go (`before`: the one stored before the answer).
  static void forgetUnnamedPictures(const ns::Value& before);
  // Builds and shows the advert over its decoded picture (none: no advert).
  void showAdvert(const std::shared_ptr<ui::Image>& picture);

  std::shared_ptr<dispatch::Timer> dismissTimer_;
  bool dismissed_ = false;
};
