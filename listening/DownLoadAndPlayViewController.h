#pragma once
// The screen of one textbook unit: it asks for the unit's lessons and
// sentences, downloads the audio of every sentence into the audio cache
// before anything plays (with the progress overlay), then lists the sentences
// lesson by lesson and plays them one after another through the shared
// listening player, keeping the playing sentence in view. It also moves on to
// the next unit, shares the unit, warns about cellular data and a silent
// device, and marks the unit as read ("UnitIDArry") once its audio is on the
// device. Leaving through the back button cancels the downloads, stops the
// player and posts "updateListenPage".
//
// A sentence without a usable "wave_uri" is left out of the rows, the
// downloads and the player's list: it could never play.
//
// The request and download callbacks hold the screen, so a late answer still
// lands on it; the player's handlers hold the last unit screen until the next
// visit replaces them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui
class DownLoadView;
class QDAudioInfoMessageFrame;

// Posted (no object) when the parent leaves a unit, for the unit list's marks.
inline constexpr const char* kUpdateListenPageNotification = "updateListenPage";
// User defaults: the ids of the units whose audio is on the device.
inline constexpr const char* kUnitIDArryKey = "UnitIDArry";

class DownLoadAndPlayViewController : public TBaseViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
 public:
  static constexpr const char* kUnitPath = "parent/selfloadurl.vpage";
  static constexpr const char* kSharePath = "parent/selfstudy/share.vpage";
  static constexpr const char* kCellIdentifier = "strRankCell";
  static constexpr const char* kCellularText = "正处于移动网络";
  static constexpr const char* kDontNoticeWifiKey = "if_dont_notice_wifi";
  static constexpr const char* kEmptyText = "没有可以播放的内容哦～";
  static constexpr const char* kRetryTitle = "点击重新加载";
  static constexpr const char* kSilentText = "当前状态为静音，请调整开关或音量";
  static constexpr const char* kStartTitle = "开始播放";
  static constexpr const char* kPauseTitle = "暂停";
  static constexpr const char* kResumeTitle = "继续播放";
  static constexpr double kHeaderHeight = 30;
  static constexpr double kBarHeight = 60;
  static constexpr double kFollowMargin = 100;
  static constexpr double kFollowDuration = 0.5;
  static constexpr double kDropTick = 1.0;

  // Set by the opener before the screen is shown.
  std::string strUnitID;
  std::string strUnitName;
  bool bGroupFlag = false;
  ns::Value dicUser_books;
  ns::Value mutDataArry;

  ns::Value mutLessonList = ns::Value::array();
  std::vector<std::vector<std::shared_ptr<QDAudioInfoMessageFrame>>> mutMessageFrameInfo;
  std::vector<std::shared_ptr<QDAudioInfoMessageFrame>> mutPlayerList;
  bool bNotAutoDrop = false;
  std::shared_ptr<dispatch::Timer> dropTimer;
  int64_t iTime = 0;
  bool showVolume = false;
  int64_t lldBeginViewTime = 0;
  int64_t lldEndVieTime = 0;
  std::string strShareUrl;
  std::string strShareTitle;

  std::shared_ptr<ui::ImageView> imageViewBg;
  std::shared_ptr<ui::View> viewBg;
  std::shared_ptr<ui::TableView> tableviewList;
  std::shared_ptr<ui::View> viewPlayerBg;
  std::shared_ptr<ui::Button> btnNext;
  std::shared_ptr<ui::Button> btnReListen;
  std::shared_ptr<DownLoadView> downLoadView;
  std::shared_ptr<ui::Button> btnRight;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Cancels the downloads, stops the player, posts "updateListenPage".
  bool navigationShouldPopOnBackButton() override;

  void requestList();
  void loadData(const ns::Value& reply);
  void createView();
  void beginDownLoadUrls(const ns::Value& urls);
  void saveUnitIDToLocal();
  void setPlayerParam();
  void noticiWifi();
  void showVolumeHint();

  void actionReListen();
  void actionNext();
  void actionShare();

  // Auto-follow of the playing sentence.
  void freshPosition();
  double getUpHeight(int64_t n) const;
  int64_t getSectionsByIndex(int64_t n) const;
  void setBNotAutoDrop(bool value);
  void onDropTimer();
  // The list's offset that shows the sentence after the current one.
  void followScroll();

  // The player's handlers.
  void playerStateChanged(int32_t state);
  void playerIndexChanged(int64_t index);

  // The next unit's entry, if the current unit has one in its list.
  std::optional<ns::Value> nextUnit() const;
  // Tests: the once-per-process play and pause events are recorded again.
  static void resetOncePerProcessEventsForTesting();
  // The channel word of a sharing-kit platform name ("" for others).
  static std::string channelWord(const std::string& platform);
  // The link with its channel parameter.
  static std::string shareLinkWithChannel(const std::string& link, const std::string& channel);

  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override;
  std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int64_t) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  void scrollViewDidScroll(ui::ScrollView&) override;
  void scrollViewWillBeginDragging(ui::ScrollView&) override;
  void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool decelerate) override;

  void didSelectSharePlatform(const std::string& platform, svc::ShareData& data) override;
  void didFinishShare(const svc::ShareResponse& response) override;

 private:
  std::shared_ptr<DownLoadAndPlayViewController> self();
  std::string bookId() const;
  void unitFailed(int32_t errorType);
  // The retry of an error view: the same download again.
  std::function<void()> retry(const ns::Value& urls);
  void removeErrorViews();
  void addErrorView(std::shared_ptr<ui::View> error);
  void setPlayTitle(int64_t index, int32_t state);
  void event(const std::string& op, ns::Value etc) const;
};
