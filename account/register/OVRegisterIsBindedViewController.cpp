/*
 * Shows the pupils already bound to a phone as a centred horizontal strip, with two ways on below
 * it. The strip's width and its cells both come from regIfBindedModel, so the model has to be set
 * before the view loads. Logging in is left to the host's login block, while going on hands the
 * collected registration data to the code check step and pushes it.
 */
#include "account/register/OVRegisterIsBindedViewController.h"

#include <algorithm>

#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterCheckIdentifyingCode.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/OVRegisterIfBinded.h"
#include "account/register/OVRegisterSetting.h"
#include "account/register/RegisterStepViews.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionViewCell.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/View.h"

namespace {
constexpr double kItemWidth = 60;
constexpr double kItemHeight = 100;
constexpr double kSpacing = 15;
}  // namespace

std::shared_ptr<ui::CollectionViewFlowLayout> OVRegisterIsBindedViewController::flowLayout() {
  // Built once and kept, so the collection view and later callers share one layout.
  if (!flowLayout_) {
    flowLayout_ = std::make_shared<ui::CollectionViewFlowLayout>();
    flowLayout_->itemSize = {kItemWidth, kItemHeight};
    flowLayout_->minimumInteritemSpacing = kSpacing;
    flowLayout_->minimumLineSpacing = kSpacing;
    flowLayout_->scrollDirection = ui::CollectionViewFlowLayout::ScrollDirection::Horizontal;
  }
  return flowLayout_;
}

void OVRegisterIsBindedViewController::viewDidLoad() {
  OVRegisterBaseController::viewDidLoad();
  auto root = view();
  titleLabel = ov::regsteps::titleLabel("此号码已绑定");
  detailLabel = ov::regsteps::detailLabel("已绑定以下学生，请直接登录");
  ov::regsteps::Stack stack(root);
  stack.add(titleLabel, 80, 25);
  stack.add(detailLabel, 15, 14);

  const double n = regIfBindedModel ? static_cast<double>(regIfBindedModel->users.count()) : 0;
  const double viewWidth = root->bounds().size.width;
  // Three pupils need 3 * 75 - 15 = 210 points, which a 375 point wide view centres at x = 82.5.
  // Five would need 360, so the strip stops at 345 and scrolls. With no pupils the sum is -15,
  // which the outer max turns into 0.
  const double stripWidth =
      std::max(0.0, std::min(n * (kItemWidth + kSpacing) - kSpacing, viewWidth - 30));
  collectionView = std::make_shared<ui::CollectionView>(
      ui::Rect{(viewWidth - stripWidth) / 2, stack.bottom() + 25, stripWidth, kItemHeight},
      flowLayout());
  collectionView->setBackgroundColor(ui::Color::clearColor());
  collectionView->registerCell(kCellID, [] { return std::make_shared<ui::CollectionViewCell>(); });
  // The controller must already be owned by a shared_ptr here, or shared_from_this throws.
  auto self = std::static_pointer_cast<OVRegisterIsBindedViewController>(shared_from_this());
  // Weak, because the controller owns the collection view and strong links back would keep both
  // alive for good.
  collectionView->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(self));
  collectionView->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(self));
  root->addSubview(collectionView);
  collectionView->reloadData();

  loginBtn = ov::regsteps::nextButton("直接登录");
  onTap(*loginBtn, &OVRegisterIsBindedViewController::loginBtnClick);
  goOnRegisterBtn = ui::Button::buttonWithType(ui::Button::Type::Custom);
  goOnRegisterBtn->setTitle(std::string("继续注册"), ui::kControlStateNormal);
  goOnRegisterBtn->setTitleColor(
      ui::Color::fromHex(
          OVRegisterSetting::sharedRegisterSetting()->TransparentButtonTitleColor().value_or("")),
      ui::kControlStateNormal);
  onTap(*goOnRegisterBtn, &OVRegisterIsBindedViewController::goOnRegisterBtnClick);
  // The strip was placed by hand, so a second stack starts from its bottom edge.
  ov::regsteps::Stack buttons(root, collectionView->frame().maxY());
  buttons.add(loginBtn, 15, 44);
  buttons.add(goOnRegisterBtn, 5, 44);
}

int64_t OVRegisterIsBindedViewController::collectionViewNumberOfItemsInSection(ui::CollectionView&,
                                                                              int64_t) {
  // Answering 0 without a model also means no cell is asked for, and the cell method relies on
  // that when it uses the model unchecked.
  return regIfBindedModel ? static_cast<int64_t>(regIfBindedModel->users.count()) : 0;
}

std::shared_ptr<ui::CollectionViewCell>
OVRegisterIsBindedViewController::collectionViewCellForItemAtIndexPath(ui::CollectionView& cv,
                                                                       const ui::IndexPath& ip) {
  auto cell = cv.dequeueReusableCellWithReuseIdentifier(kCellID, ip);
  if (!cell)
    cell = std::make_shared<ui::CollectionViewCell>();
  cell->setFrame({0, 0, kItemWidth, kItemHeight});
  // Avatar (a round square of the cell's width) over the nickname.
  auto content = cell->contentView();
  std::shared_ptr<ui::ImageView> avatar;
  std::shared_ptr<ui::Label> name;
  // A reused cell still has its avatar and label, so they are searched for by type and created
  // only when absent; otherwise each reuse would add another pair.
  for (const auto& v : content->subviews()) {
    if (!avatar)
      avatar = std::dynamic_pointer_cast<ui::ImageView>(v);
    if (!name)
      name = std::dynamic_pointer_cast<ui::Label>(v);
  }
  if (!avatar) {
    avatar = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kItemWidth, kItemWidth});
    // Half of the 60 point side gives a full circle, and masksToBounds cuts the picture to it.
    avatar->layer().cornerRadius = kItemWidth / 2;
    avatar->layer().masksToBounds = true;
    content->addSubview(avatar);
  }
  if (!name) {
    name = std::make_shared<ui::Label>();
    name->setFrame({0, kItemWidth + 10, kItemWidth, 30});
    name->setTextAlignment(ui::TextAlignment::Center);
    name->setTextColor(*ui::Color::fromHex("333333"));
    content->addSubview(name);
  }
  // The row stays within the array because the item count comes from the same one. The result may
  // be null, so both uses below test it.
  auto user =
      regIfBindedModel->users.at(static_cast<size_t>(ip.row)).objectAs<OVRegisterIfBindedUser>();
  auto placeholder = ui::Image::named("main_user_icon_default.png");
  const std::string url = user && user->avatar_url ? *user->avatar_url : "";
  // The placeholder has to be set even without an address, or a reused cell would keep the
  // previous pupil's picture.
  if (url.empty())
    avatar->setImage(placeholder);
  else
    svc::ImageDownloader::shared().setImageWithURL(avatar, url, placeholder);
  // An absent nickname clears the label for the same reason.
  name->setText(user && user->nick_name ? *user->nick_name : "");
  return cell;
}

void OVRegisterIsBindedViewController::loginBtnClick(const void*) {
  auto handle = OVRegisterHandle::sharedRegisterHandle();
  // This screen stays in place and passes itself along, so the host decides where to go; no
  // account is given.
  if (handle->loginBlock())
    handle->loginBlock()(shared_from_this(), std::nullopt);
}

void OVRegisterIsBindedViewController::goOnRegisterBtnClick(const void*) {
  // The next step gets its data through these fields, filled before the push so they are in place
  // when its view appears. A value newly collected by an earlier step must be copied here too, or
  // it is lost on this path.
  auto code = std::make_shared<OVRegisterCheckIdentifyingCode>();
  code->phoneStr = phoneStr;
  code->userRelName = userRelName;
  code->pswStr = pswStr;
  code->teacher_id = teacher_id;
  code->clazz_id = clazz_id;
  code->haveAddedClazz = haveAddedClazz;
  code->isBindedParent = isBindedParent;
  // Without a navigation controller nothing is shown and the new step is released on return.
  if (auto nav = navigationController())
    nav->pushViewController(code, true);
}

void OVRegisterIsBindedViewController::actionBack(const void* sender) {
  // Ends editing before the base class handles the step back, so no keyboard is left open.
  view()->endEditing(true);
  OVRegisterBaseController::actionBack(sender);
}
