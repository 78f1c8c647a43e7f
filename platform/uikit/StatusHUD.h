#pragma once
// The process-wide status HUD: a spinner with a status text, or a success,
// error or info mark that dismisses itself after displayDuration(text) on the
// clock. Every change is recorded in HudLog. Main thread.

#include <memory>
#include <string>

namespace ui {

class Image;

class StatusHUD {
 public:
  enum class Kind { None, Status, Progress, Success, Error, Info, Image };

  static void show() { showWithStatus(""); }
  static void showWithStatus(const std::string& status);
  static void showProgress(double progress, const std::string& status = "");
  static void showSuccessWithStatus(const std::string& status);
  static void showErrorWithStatus(const std::string& status);
  static void showInfoWithStatus(const std::string& status);
  static void showImage(std::shared_ptr<Image> image, const std::string& status);
  static void dismiss();
  static void dismissWithDelay(double delay);

  static bool isVisible();
  static Kind kind();
  static std::string status();
  static double progress();

  // Seconds a mark stays: max(minimum, 0.5 + 0.06 x UTF-16 length of the
  // text), at most the maximum. Defaults: minimum 1.5, maximum unlimited.
  static double displayDuration(const std::string& text);
  static void setMinimumDismissTimeInterval(double s);
  static void setMaximumDismissTimeInterval(double s);
  // Mask / style settings are recorded only.
  static void setDefaultMaskType(int maskType);
  static int defaultMaskType();

  // Hidden, default intervals, pending dismissals dropped.
  static void reset();

 private:
  static void mark(Kind kind, const char* action, const std::string& status);
};

}  // namespace ui
