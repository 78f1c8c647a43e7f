/*
 * Declares a step that serves as data source and delegate of its own pupil list. The step before
 * it fills the public data fields and then shows it; the views are created when the view loads.
 */
#pragma once
// Shown by the phone step when the phone is already bound to pupils: lists
// them and offers to log in directly or to continue the registration.

#include <memory>
#include <string>

#include "account/register/OVRegisterBaseController.h"
#include "platform/uikit/CollectionView.h"

namespace ui {
class Button;
class Label;
}  // namespace ui
class OVRegisterBtn;
class OVRegisterIfBinded;

class OVRegisterIsBindedViewController : public OVRegisterBaseController,
                                         public ui::CollectionViewDataSource,
                                         public ui::CollectionViewDelegate {
 public:
  // Registration and dequeuing must use the same identifier.
  static constexpr const char* kCellID = "OVRegisterIsBindedViewController_cell";

  void viewDidLoad() override;
  void loginBtnClick(const void* sender);
  void goOnRegisterBtnClick(const void* sender);
  void actionBack(const void* sender) override;
  using OVRegisterBaseController::actionBack;

  int64_t collectionViewNumberOfItemsInSection(ui::CollectionView&, int64_t) override;
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView&, const ui::IndexPath&) override;

  // The fields from here to isBindedParent are not used by this screen itself; it carries them
  // from the phone step to the code check step.
  std::string phoneStr;
  std::string userRelName;
  std::string pswStr;
  std::string teacher_id;
  std::string clazz_id;
  bool haveAddedClazz = false;
  bool isBindedParent = false;
  // Read while the view loads and again for each cell; null gives an empty list.
  std::shared_ptr<OVRegisterIfBinded> regIfBindedModel;

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::CollectionView> collectionView;
  std::shared_ptr<OVRegisterBtn> loginBtn;
  std::shared_ptr<ui::Button> goOnRegisterBtn;
  // Creates the layout on first call.
  std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout();

 private:
  std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout_;
};
