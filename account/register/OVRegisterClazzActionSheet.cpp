/*
 * Slides a list of classes up from the bottom of the key window and reports the picked row through
 * selectedBlock. create() builds the views, setClazzList() fills the table and fixes the sizes, an
 * optional setSelectedIndexPath() marks a row, and show() animates the container in. The table
 * then asks back for rows, heights and permission to pick. An accepted row is stored, passed to
 * the block and followed by dismiss(); the cancel button and a touch beside the panel dismiss
 * without calling the block.
 */
#include "account/register/OVRegisterClazzActionSheet.h"

#include <algorithm>
#include <cstdio>

#include "account/register/OVRegisterActionSheetCell.h"
#include "account/register/OVRegisterClazzList.h"
#include "account/register/OVRegisterHUD.h"
#include "account/register/OVRegisterHandle.h"
#include "account/register/RegisterSchoolLevels.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

namespace {
// A joinable class gets a row of 51; one that cannot be joined, or a null entry, gets 65.
constexpr double kJoinableRow = 51;
constexpr double kOtherRow = 65;
constexpr double kDuration = 0.25;
}  // namespace

std::shared_ptr<OVRegisterClazzActionSheet> OVRegisterClazzActionSheet::create() {
  // The views are built after make_shared because creatTableView() calls shared_from_this(), which
  // throws while no shared_ptr owns the object, as in the constructor.
  auto sheet = std::make_shared<OVRegisterClazzActionSheet>();
  sheet->creatTableView();
  return sheet;
}

OVRegisterClazzActionSheet::OVRegisterClazzActionSheet() = default;

void OVRegisterClazzActionSheet::creatTableView() {
  const ui::Rect screen = ui::Screen::main().bounds();
  containerView = std::make_shared<ui::View>();
  containerView->setBackgroundColor(ui::Color::clearColor());
  imageBg = std::make_shared<ui::ImageView>();
  imageBg->setBackgroundColor(ui::Color::whiteColor());
  imageBg->layer().cornerRadius = 10;
  imageBg->layer().masksToBounds = true;
  imageBg->setUserInteractionEnabled(true);
  tableView = std::make_shared<ui::TableView>();
  tableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  tableView->registerClass<OVRegisterActionSheetCell>(cellID);
  auto self = std::static_pointer_cast<OVRegisterClazzActionSheet>(shared_from_this());
  // Passed weakly: the sheet owns the table, so strong references back would form a cycle and keep
  // both alive. The cancel handler below holds the sheet weakly for the same reason.
  tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
  tableView->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
  imageBg->addSubview(tableView);
  cancelBtn = ui::Button::buttonWithType(ui::Button::Type::Custom);
  cancelBtn->setBackgroundColor(ui::Color::whiteColor());
  cancelBtn->setTitle(std::string("取消"), ui::kControlStateNormal);
  cancelBtn->setTitleColor(ui::Color::blackColor(), ui::kControlStateNormal);
  cancelBtn->layer().cornerRadius = 10;
  std::weak_ptr<ui::View> weak = weak_from_this();
  cancelBtn->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto s = std::static_pointer_cast<OVRegisterClazzActionSheet>(weak.lock()))
          s->dismiss();
      },
      ui::kControlEventTouchUpInside);
  containerView->addSubview(imageBg);
  containerView->addSubview(cancelBtn);
  addSubview(containerView);
  // Parked just below the screen with no height until setClazzList() sizes it.
  containerView->setFrame({10, screen.size.height, screen.size.width - 20, 0});
}

double OVRegisterClazzActionSheet::rowHeight(const OVRegisterClazz& clazz) {
  return OVRegisterActionSheetCell::joinable(clazz) ? kJoinableRow : kOtherRow;
}

// Caps the list at 60% of the screen height. On a screen 800 high, two joinable rows and one other
// give 51 + 51 + 65 = 167, under the cap of 480, so the cancel button sits at 177 and the
// container is 228 high. Ten rows of 65 make 650, which is cut to 480 and scrolls.
void OVRegisterClazzActionSheet::setClazzList(std::vector<std::shared_ptr<OVRegisterClazz>> list) {
  clazzList_ = std::move(list);
  const ui::Rect screen = ui::Screen::main().bounds();
  const double width = screen.size.width - 20;
  double content = 0;
  for (const auto& c : clazzList_)
    content += c ? rowHeight(*c) : kOtherRow;
  const double cap = 0.6 * screen.size.height;
  // Must be compared before the std::min below; afterwards content could not exceed the cap and
  // long lists would not scroll.
  tableView->scrollEnabled = content > cap;
  content = std::min(content, cap);
  imageBg->setFrame({0, 0, width, content});
  tableView->setFrame({0, 0, width, content});
  cancelBtn->setFrame({0, content + 10, width, 51});
  containerView->setFrame({10, screen.size.height, width, content + 10 + 51});
  tableView->reloadData();
}

// Call after setClazzList(), so that the row to select exists in the table.
void OVRegisterClazzActionSheet::setSelectedIndexPath(const std::optional<ui::IndexPath>& ip) {
  selectedIndexPath_ = ip;
  if (ip)
    tableView->selectRowAtIndexPath(ip, false, ui::TableViewScrollPosition::Middle);
}

void OVRegisterClazzActionSheet::show() {
  auto window = ui::Application::shared().keyWindow();
  if (!window)
    return;
  setFrame(window->bounds());
  setBackgroundColor(ui::Color::clearColor());
  window->addSubview(shared_from_this());
  const double height = window->bounds().size.height;
  auto container = containerView;
  auto self = shared_from_this();
  // The container stops 10 above the bottom edge: with a window 800 high and a container of 228, y
  // ends at 562.
  ui::View::animateWithDuration(kDuration, [self, container, height] {
    ui::Rect f = container->frame();
    f.origin.y = height - 10 - f.size.height;
    container->setFrame(f);
    self->setBackgroundColor(ui::Color::grey(0, 0.4));
  });
}

void OVRegisterClazzActionSheet::dismiss() {
  const double height = ui::Screen::main().bounds().size.height;
  auto container = containerView;
  auto self = shared_from_this();
  // Removal waits for the completion callback, since detaching at once would cut the slide short;
  // the captured self keeps the sheet alive until then.
  ui::View::animateWithDuration(
      kDuration,
      [self, container, height] {
        ui::Rect f = container->frame();
        f.origin.y = height;
        container->setFrame(f);
        self->setBackgroundColor(ui::Color::clearColor());
      },
      [self](bool) { self->removeFromSuperview(); });
}

void OVRegisterClazzActionSheet::touchesBegan(const std::vector<ui::Touch>& touches) {
  // Only touches that reach the sheet itself (outside the panel and buttons).
  for (const auto& t : touches)
    if (t.view == this) {
      dismiss();
      return;
    }
}

int64_t OVRegisterClazzActionSheet::tableViewNumberOfRowsInSection(ui::TableView&, int64_t) {
  return static_cast<int64_t>(clazzList_.size());
}

std::shared_ptr<ui::TableViewCell> OVRegisterClazzActionSheet::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<OVRegisterActionSheetCell>(
      table.dequeueReusableCellWithIdentifier(cellID, ip));
  if (!cell)
    cell = std::make_shared<OVRegisterActionSheetCell>(ui::TableViewCell::Style::Default, cellID);
  cell->setClazz(clazzList_.at(static_cast<size_t>(ip.row)));
  // Cells are reused, so the selected state and the dotted line are set in both directions for
  // each row; otherwise a cell would keep the look of its previous row.
  cell->setSelected(selectedIndexPath_ && *selectedIndexPath_ == ip, false);
  cell->dottedLine->setHidden(ip.row + 1 == static_cast<int64_t>(clazzList_.size()));
  return cell;
}

std::optional<double> OVRegisterClazzActionSheet::tableViewHeightForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& ip) {
  const auto& c = clazzList_.at(static_cast<size_t>(ip.row));
  return c ? rowHeight(*c) : kOtherRow;
}

// Serves both touch callbacks. The range test comes first because the list is then indexed with
// unchecked []. A null entry is refused like a class that cannot be joined, before its level is
// read.
bool OVRegisterClazzActionSheet::mayPick(const ui::IndexPath& ip, bool report) {
  if (ip.row < 0 || ip.row >= static_cast<int64_t>(clazzList_.size()))
    return false;
  const auto& c = clazzList_[static_cast<size_t>(ip.row)];
  if (!c || !OVRegisterActionSheetCell::joinable(*c)) {
    if (report)
      OVRegisterHUD::showErrorMsg("无法加入，请联系你的老师");
    return false;
  }
  if (ov::regsteps::levelSupported(c->ktwelve,
                                   OVRegisterHandle::sharedRegisterHandle()->ktwelve()))
    return true;
  if (report) {
    const std::string word = ov::regsteps::levelWord(c->ktwelve);
    OVRegisterHUD::showErrorMsg("你选择的是" + word + "班级，暂不支持" + word + "班级");
  }
  return false;
}

bool OVRegisterClazzActionSheet::tableViewShouldHighlightRowAtIndexPath(ui::TableView&,
                                                                       const ui::IndexPath& ip) {
  // Refusals are reported at this stage; tableViewWillSelectRowAtIndexPath() repeats the test
  // silently, so that one tap does not show the error twice.
  return mayPick(ip, true);
}

std::optional<ui::IndexPath> OVRegisterClazzActionSheet::tableViewWillSelectRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& ip) {
  if (!mayPick(ip, false))
    return std::nullopt;
  return ip;
}

void OVRegisterClazzActionSheet::tableViewDidSelectRowAtIndexPath(ui::TableView&,
                                                                  const ui::IndexPath& ip) {
  setSelectedIndexPath(ip);
  if (selectedBlock)
    selectedBlock(ip);
  dismiss();
}
