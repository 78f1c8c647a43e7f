#pragma once
// The personal-centre tab: the header (avatar and name line) over a banner
// that stretches with a pull, the strip of children with its add cell, the
// current child's information page, the orders, resetting a child's
// password, the questions page and the settings. The user info is fetched
// again on every appearance of a signed-in parent; a parent who is not
// signed in is sent to the in-app login screen by every row that needs an
// account. The avatar is changed by camera or album and uploaded.
//
// Sign-in states (LocalGlobalUtils::checkLoginStatus): 0 signed in with
// children, 1 signed in without, 2 signed out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/ChildrenCollectionView.h"
#include "app/TBaseViewController.h"
#include "platform/av/ImagePickerController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/TableView.h"

namespace ui {
class Image;
class ImageView;
class Label;
class PopoverController;
}  // namespace ui
class ChildrenModel;

// Posted (no object) after the parent's avatar was changed.
inline constexpr const char* kUpdateAvatarNotification = "KUpdateAvatar";

class UserCenterViewController : public TBaseViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ChildrenCollectionViewDelegate,
                                 public ui::ActionSheetDelegate,
                                 public av::ImagePickerControllerDelegate {
 public:
  static constexpr const char* kTitle = "个人中心";
  static constexpr const char* kSignInText = "登录/注册";
  static constexpr const char* kDefaultCallName = "家长";
  static constexpr const char* kChildInfoFormat = "的个人信息";
  static constexpr const char* kOrdersTitle = "我的订单";
  static constexpr const char* kResetPasswordTitle = "重置孩子密码";
  static constexpr const char* kQuestionsTitle = "常见问题与解答";
  static constexpr const char* kSettingsTitle = "设置";
  static constexpr const char* kTakePhoto = "拍照";
  static constexpr const char* kFromAlbum = "从相册选择";
  static constexpr const char* kCancel = "取消";
  static constexpr const char* kCameraDeniedText = "请到系统设置页面打开相机访问权限!";
  static constexpr const char* kAlbumDeniedText = "请到系统设置页面打开相册访问权限!";
  static constexpr const char* kEmptyImageText = "图片为空，不能上传";
  static constexpr const char* kUploadingText = "正在修改头像哦~";
  static constexpr const char* kUploadedText = "修改头像成功";
  static constexpr const char* kChildInfoPath = "parentMobile/home/getkidsinfo.vpage";
  static constexpr const char* kQuestionsPath = "parentMobile/ucenter/questions.vpage";
  static constexpr const char* kUserInfoPath = "parent/getUserInfo.vpage";
  static constexpr const char* kUploadAvatarPath = "parent/uploadavatar.vpage";
  static constexpr const char* kLoginMobileKey = "loginMobile";
  static constexpr const char* kCellIdentifier = "MyCells";
  static constexpr double kHeaderHeight = 75;
  static constexpr double kRowHeight = 48;
  static constexpr double kFontSize = 16.07142857142857;
  static constexpr double kCameraPickerDelay = 0.05;
  static constexpr double kAlbumPickerDelay = 0.5;

  // Holds the album picker on a tablet.
  std::shared_ptr<ui::PopoverController> myPopoverController;
  // (navView, the base's title strip, is the fading title bar here.)
  std::shared_ptr<ui::TableView> UCTableView;
  // Row titles and icon names of sections 2 and 3.
  std::vector<std::vector<std::string>> dataArray;
  std::vector<std::vector<std::string>> iConsDataArray;
  std::shared_ptr<ui::View> headerView;
  std::shared_ptr<ui::View> childrenView;
  // The user info's "students".
  ns::Value studentArray = ns::Value::array();
  std::shared_ptr<ui::ImageView> bannerImageView;
  double childrenViewHeight = 0;
  std::shared_ptr<ui::ImageView> avatarImageView;
  std::shared_ptr<ui::Label> nameLabel;
  std::shared_ptr<av::ImagePickerController> imagePicker;
  uint64_t loginStatus = 2;
  std::shared_ptr<ChildrenCollectionView> childrenCollectionView;
  // The current child.
  std::shared_ptr<ChildrenModel> children;
  // The avatar sheet while it is shown.
  std::shared_ptr<ui::ActionSheet> avatarSheet;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void refreshCurrentPage();
  void getUserInfo();
  void steupUserInfo();
  void steupChildAccounts();

  // The name line of a sign-in state for the current child and the user info.
  static std::string nameLineText(uint64_t status, const ns::Value& child, const ns::Value& userInfo);
  // "****" in place of the characters from index 3 to 6 (those that exist);
  // a text of three characters or fewer as it is.
  static std::string maskedMobile(const std::string& mobile);
  // Lines of three cells (children and, under three children, the add cell)
  // of 65 points, plus 15.
  static double stripHeight(size_t children);
  // Event and the in-app login screen.
  void goToLoginAction();
  void signIn();

  // --- children ---
  void didSelectCollectionCell(int64_t isAddCell, const ui::IndexPath& indexPath) override;
  void selectChildrenAction(const std::shared_ptr<ChildrenModel>& child);

  // --- avatar ---
  void updateUserAvatarAction();
  void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;
  void selectTakePic();
  void selectPhotoLibrary();
  void relShowImagePicker(const std::shared_ptr<av::ImagePickerController>& picker);
  void imagePickerControllerDidFinishPickingMediaWithInfo(av::ImagePickerController& picker,
                                                          const ns::Value& info) override;
  void upLoadAvatar(const std::shared_ptr<ui::Image>& image);

  // --- table ---
  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table,
      const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 13;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t) override {
    return 0.1;
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
  // The title bar fades in and the banner stretches with the pull.
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;

 private:
  std::shared_ptr<UserCenterViewController> self();
  std::shared_ptr<ui::View> listRow(ui::TableView& table, const ui::IndexPath& ip);
  std::shared_ptr<ui::View> childInfoRow(ui::TableView& table);
  void push(const std::shared_ptr<ui::ViewController>& screen);
  void showPickerLater(const std::shared_ptr<av::ImagePickerController>& picker, double delay);
  std::shared_ptr<av::ImagePickerController> makePicker(av::ImagePickerSourceType source);
};
