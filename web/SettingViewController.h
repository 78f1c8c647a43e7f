#pragma once
// The "设置" page of the personal centre: whether the system delivers the
// app's notifications (read again whenever the app becomes active), the
// cache size and its clearing after a confirmation, the store page, the
// about page, and the sign-out button (out of the IM service, then back to
// the login screen).
//
// The cache is the local audio folder (Documents/audio, voice recordings
// included), the official-account feed's folder and the image cache; its
// size counts the audio files and the image cache's disk store.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/uikit/TableView.h"

namespace ui {
class Button;
}
class TMyPopAskView;

class SettingViewController : public TBaseViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ov::NotificationObserver {
 public:
  static constexpr const char* kTitle = "设置";
  static constexpr const char* kNotificationRow = "接收新消息通知";
  static constexpr const char* kClearCacheRow = "清除缓存";
  static constexpr const char* kRateRow = "APP评价";
  static constexpr const char* kAboutRow = "关于我们";
  static constexpr const char* kNotificationsOn = "已开启";
  static constexpr const char* kNotificationsOff = "已关闭";
  static constexpr const char* kSignOutTitle = "退出登录";
  static constexpr const char* kClearAsk = "确定清除缓存吗？";
  static constexpr const char* kSignOutAsk = "确定退出此账号吗？";
  static constexpr const char* kClearedText = "清理成功";
  static constexpr const char* kLoggedOutText = "退出成功";
  static constexpr const char* kNotificationHint =
      "如需关闭或开启Pellucina新消息通知，请在iPhone的“设置”-“通知”功能中，找到应用程序“Pellucina”更改";
  static constexpr const char* kCellIdentifier = "messageCell";
  static constexpr double kRowHeight = 48;
  static constexpr double kFontSize = 16.07142857142857;
  static constexpr double kHintFontSize = 13.392857142857144;

  ~SettingViewController() override;

  // Row titles per section.
  std::vector<std::vector<std::string>> dataArray;
  std::shared_ptr<ui::TableView> myTableView;
  std::shared_ptr<ui::Button> logoutButton;
  // The open confirm dialog, if any.
  std::weak_ptr<TMyPopAskView> askView;

  void viewDidLoad() override;
  // The table follows the app becoming active (a change in the system settings).
  void handleNotification(const ns::Notification& notification) override;

  // --- cache ---
  // Removes the cached files on a global queue, then clearCacheSuccess on the
  // main queue.
  void clearCache();
  void clearCacheSuccess();
  // The audio files plus the image cache's disk store, in MiB.
  static double getCacheSize();
  // MiB of every file below the folder (0 when it does not exist).
  static double folderSizeAtPath(const std::string& path);
  // Bytes of the file (0 when it does not exist or is not a file).
  static uint64_t fileSizeAtPath(const std::string& path);
  // "%.2f M   " of the size.
  static std::string cacheSizeText(double megabytes);

  // --- sign-out ---
  void logOutAction();
  // Logs the IM client out (unbinding the device token); an error is ignored.
  void loginOutQuillon();

  // --- table ---
  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table,
      const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override {
    return kRowHeight;
  }
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 13;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& table,
                                                            int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;

 private:
  void buildTable();
  void buildLogoutButton();
  void askClearCache();
  void openStorePage();
  void openAbout();
};
