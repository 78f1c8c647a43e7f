#pragma once
// The rating pop-up of the online customer service, shown when the parent
// leaves the customer-service page. Two steps over the whole window: whether
// the problem was solved ("解决" / "未解决"), then the grade with optional
// reasons. The close button sends a short record, "提交评价" the detailed one;
// both go as an unsigned GET to the web base ("redirector/onlinecsm/
// evaluate.vpage") through the kit's HTTP client, never the app API client.
// The pop-up lives while it is in the window; its request handlers hold it
// weakly, so an answer that comes after it has gone does nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Common/OVPopBaseView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/CollectionViewCell.h"

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
class ScrollView;
}  // namespace ui

// A choice of either grid: a centred title filling the cell; outlined in the
// theme colour, filled when selected.
class OVPopViewInCustomerServiceCollectionCell : public ui::CollectionViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "OVPopViewInCustomerService_cell";

  explicit OVPopViewInCustomerServiceCollectionCell(const ui::Rect& frame);

  std::shared_ptr<ui::Label> titleLabel;

  void setSelected(bool selected) override;
  void setFrame(const ui::Rect& frame) override;
};

class OVPopViewInCustomerService : public OVPopBaseView,
                                   public ui::CollectionViewDataSource,
                                   public ui::CollectionViewDelegate {
 public:
  static constexpr const char* kEvaluatePath = "redirector/onlinecsm/evaluate.vpage";
  static constexpr const char* kQuestionTitle = "您的问题解决了吗？";
  static constexpr const char* kGradeTitle = "您对在线客服的评价为：";
  static constexpr const char* kReasonsTitle = "您的评价理由(选填)：";
  static constexpr const char* kBackToChatTitle = "返回继续咨询";
  static constexpr const char* kSubmitTitle = "提交评价";
  static constexpr const char* kSendingText = "正在提交评价";
  static constexpr const char* kSentText = "提交评价成功";
  static constexpr const char* kFailedText = "提交失败，请稍后重试";
  static constexpr const char* kThemeColor = "5a70d6";
  static constexpr const char* kSelectedColor = "27d0e2";
  static constexpr double kAnimationSeconds = 0.25;
  static constexpr double kButtonHeight = 44;
  static constexpr double kMaxPictureHeight = 100;
  static constexpr double kMaxScrollHeight = 300;
  static constexpr double kCloseButtonSide = 30;
  static constexpr double kLineSpacing = 10;
  static constexpr double kItemSpacing = 15;
  // The grades of the second step, in order, and the value each sends.
  static constexpr std::array<int32_t, 4> kGradeValues = {5, 4, 2, 1};

  // A new pop-up sized to the key window, its grids wired to it.
  static std::shared_ptr<OVPopViewInCustomerService> create();
  OVPopViewInCustomerService();
  ~OVPopViewInCustomerService() override;

  // The chat's ids from the page, sent with every record ("" when the page
  // reported none).
  std::string soid;
  std::string employeeID;
  std::string customerID;
  std::function<void()> BlockCloseButtonClick;
  std::function<void()> BlockSubmitClick;
  bool showCloseButton = false;

  std::shared_ptr<ui::Image> image() const { return image_; }
  // The first picture creates the picture view on the panel.
  void setImage(std::shared_ptr<ui::Image> image);
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }

  // 2 not answered, 1 solved, 0 not solved.
  int32_t ifSolveProblem = 2;
  // 0 none, else one of kGradeValues.
  int32_t satisfactionId = 0;
  int32_t Reason1 = 0;
  int32_t Reason2 = 0;
  int32_t Reason3 = 0;
  int32_t Reason0 = 0;
  // The form is in its second step.
  bool showSatisfaction = false;
  // Submit was pressed: the waiting message and the outcome are shown.
  bool showReply = false;

  double labelHeight = 18;
  double collectionViewHeight = 100;
  double margin = 10;

  std::shared_ptr<ui::ScrollView> scrollView;
  std::shared_ptr<ui::Label> label1;
  std::shared_ptr<ui::Label> label2;
  std::shared_ptr<ui::CollectionView> collectionView1;
  std::shared_ptr<ui::CollectionView> collectionView2;
  std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout1();
  std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout2();
  std::shared_ptr<ui::View> containerView1;
  std::shared_ptr<ui::View> containerView2;
  std::shared_ptr<ui::Button> button;
  // Built on first use.
  std::shared_ptr<ui::Button> closeButton();

  // The choices of the current step.
  std::vector<std::string> collectionData1() const;
  // The reasons of each grade, by the grade's position.
  const std::vector<std::vector<std::string>>& collectionData2();

  void adjustFrame() override;
  void closeButtonClick();
  void bottomButtonClicked();
  void transitionToSatisfation();
  void adjustCollection2View();
  void sendSatisficationDataWithIfDetail(bool detail);
  // The record's parameters (the reason flags as grid 2 selects them now).
  ns::Value recordParameters(bool detail);

  // --- grids ---
  int64_t collectionViewNumberOfItemsInSection(ui::CollectionView& view, int64_t section) override;
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView& view,
      const ui::IndexPath& ip) override;
  std::optional<ui::Size> collectionViewLayoutSizeForItemAtIndexPath(
      ui::CollectionView& view,
      Layout& layout,
      const ui::IndexPath& ip) override;
  void collectionViewDidSelectItemAtIndexPath(ui::CollectionView& view,
                                              const ui::IndexPath& ip) override;

 private:
  // The width of the blocks and grids: the panel less 20.
  double blockWidth() const;
  // The position in the second step of the grade selected in grid 1 (-1 for none).
  int64_t selectedGrade() const;
  void wireGrids();

  std::shared_ptr<ui::Image> image_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Button> closeButton_;
  std::shared_ptr<ui::ImageView> dottedLine_;
  std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout1_;
  std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout2_;
  std::vector<std::vector<std::string>> collectionData2_;
};
