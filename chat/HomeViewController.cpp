#include "chat/HomeViewController.h"

#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"

void HomeViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle(kTitle);
  auto self = std::static_pointer_cast<HomeViewController>(shared_from_this());
  ChatLoginManage::shareInstance()->setDelegate(
      std::static_pointer_cast<ChatLoginManageDelegate>(self));
  const ui::Rect b = view()->bounds();
  groupListView =
      HomeGroupListView::create({0, kListTop, b.width(), b.height() - kListHeightInset});
  groupListView->setDelegate(std::static_pointer_cast<HomeGroupListViewDelegate>(self));
  view()->addSubview(groupListView);
}

void HomeViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  if (!groupListView)
    return;
  if (LocalGlobalUtils::checkLoginStatus() == 2)
    groupListView->myTableView->reloadData();
  else
    groupListView->updateGroupList();
}

void HomeViewController::groupListCellDidSelect(int64_t, int64_t, const ns::Value&) {}

void HomeViewController::loginQuillonSuccess() {
  if (!groupListView)
    return;
  groupListView->hideGroupErrorView();
  GlobalUtils::dismissMBHudFromView(groupListView);
}

void HomeViewController::loginQuillonFailed() {
  if (!groupListView)
    return;
  groupListView->showGroupErrorView();
  GlobalUtils::dismissMBHudFromView(groupListView);
}
