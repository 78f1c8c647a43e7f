/*
 * Draws the tab as one table: a header, the children strip with the current child's row, and two
 * lists of links. loginStatus decides how many rows there are, what the name line says and whether
 * certain taps open a page or the sign-in. Each appearance reads that state, reloads the rows and
 * then, unless signed out, fetches the user info, whose reply refreshes the same members and
 * reloads again. Header and strip are rebuilt whenever their cell is requested, so the view
 * members point to the latest build. A new avatar goes from sheet to permission check, delayed
 * picker, upload and shared user info.
 */
#include "web/UserCenterViewController.h"

#include <cmath>

#include "account/AddChildViewController.h"
#include "account/ChildrenModel.h"
#include "account/ResetChildPwdController.h"
#include "account/UserCenterSelectIdentityViewController.h"
#include "app/AppConfig.h"
#include "app/Common/ColorCategory.h"
#include "app/Common/ViewCategory.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/DataAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/av/Authorization.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf16.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/Screen.h"
#include "web/MyOrderWebController.h"
#include "web/MywebViewController.h"
#include "web/NotiWebviewController.h"
#include "web/SettingViewController.h"

namespace {

using ov::color::hex;

// The user info's "students" (an empty array for anything else).
ns::Value studentsOf(const ns::Value& userInfo) {
  // The array fallback lets callers use count() and at() on the result without checking its type,
  // even before any user info has arrived.
  const ns::Value& students = userInfo["students"];
  return students.isArray() ? students : ns::Value::array();
}

// The extra of the sign-in events of this tab.
ns::Value signInEtc() {
  // Shared by signIn and by the add cell's tap, so both report the same extra.
  return ns::Value::dict({{"etc", ns::Value::dict({{"s0", "personal"}})}});
}

}  // namespace

// Goes through shared_from_this, so the controller must already be held by a shared_ptr; that
// rules out calling it from a constructor.
std::shared_ptr<UserCenterViewController> UserCenterViewController::self() {
  return std::static_pointer_cast<UserCenterViewController>(shared_from_this());
}

// ---------------------------------------------------------------- texts

std::string UserCenterViewController::maskedMobile(const std::string& mobile) {
  // Lengths and cuts are in UTF-16 units, not bytes, so a text outside ASCII is not split inside a
  // UTF-8 sequence. "12345678901" becomes "123****8901".
  const size_t length = ns::utf16Length(mobile);
  if (length <= 3)
    return mobile;
  // The cap keeps the second cut inside a short text: for "12345" end is 5, the tail is empty and
  // the result is "123****". Four asterisks appear even when fewer characters are replaced.
  const size_t end = std::min<size_t>(length, 7);
  return ns::utf16Substring(mobile, 0, 3) + "****" + ns::utf16Substring(mobile, end, length - end);
}

// Static and fed by its arguments alone, so the text depends on nothing but the state, the child
// and the user info handed in.
std::string UserCenterViewController::nameLineText(uint64_t status,
                                                   const ns::Value& child,
                                                   const ns::Value& userInfo) {
  if (status == 0) {
    // The default relation stays when call_name is unusable or is one of the two spellings of
    // "other guardian". A child 小明 with 妈妈 gives 小明妈妈, while with 其它监护人 it gives 小明家长.
    const ns::Value& callName = child["call_name"];
    std::string relation = kDefaultCallName;
    if (GlobalUtils::isLegalString(callName) && callName.isString() &&
        callName.string() != "其它监护人" && callName.string() != "其他监护人")
      relation = callName.string();
    const ns::Value& name = child["real_name"];
    // A real_name that is not a string is shown through its description, so the line is still
    // built.
    return (name.isString() ? name.string() : name.description()) + relation;
  }
  if (status == 1) {
    const ns::Value& mobile = userInfo["user_mobile"];
    return maskedMobile(mobile.isString() ? mobile.string() : mobile.description());
  }
  // Reached by state 2 and by any value other than 0 and 1, so an unexpected state reads as signed
  // out.
  return kSignInText;
}

double UserCenterViewController::stripHeight(size_t children) {
  // The add cell takes a place only below three children. So 0 to 3 children fill one line, which
  // gives 65 + 15 = 80, and 4 children need two lines, which gives 145.
  const size_t cells = children + (children < 3 ? 1 : 0);
  // The cast must come before the division: with whole numbers 4 / 3 would already be 1, and ceil
  // could not bring back the second line.
  return std::ceil(static_cast<double>(cells) / 3) * 65 + 15;
}

// ---------------------------------------------------------------- life cycle

void UserCenterViewController::viewDidLoad() {
  TBaseViewController::viewDidLoad();
  setTitle("");
  view()->setBackgroundColor(hex("f3f3f7"));
  // Starts from the stored current child, so the rows that read children have a model before the
  // first reply arrives.
  children = ChildrenModel::fromDictionary(LocalGlobalUtils::getCurrentChildren());

  // Both tables are indexed alike: the outer index is the section minus 2, the inner one the row.
  // A title added here needs its icon at the same place, and the tap handler matches on these
  // positions too.
  dataArray = {{kOrdersTitle, kResetPasswordTitle}, {kQuestionsTitle, kSettingsTitle}};
  iConsDataArray = {{"uc_order.png", "uc_password.png"}, {"uc_questions.png", "uc_setting.png"}};
  studentArray = studentsOf(TUserModel::sharedUser()->userInfo());
  childrenViewHeight = stripHeight(studentArray.count());

  const ui::Rect b = view()->bounds();
  // The table begins 13 points above the view, which offsets the 13-point header of its first
  // section.
  UCTableView = std::make_shared<ui::TableView>(ui::Rect{0, -13, b.width(), b.height() - 35},
                                                ui::TableView::Style::Grouped);
  // Inset and offset go together: the inset leaves 75 points free above the first section, and the
  // offset starts the table there. The resting position is therefore y = -75, the value
  // scrollViewDidScroll compares with.
  UCTableView->setContentInset({kHeaderHeight, 0, 0, 0});
  UCTableView->setContentOffset({0, -kHeaderHeight});
  UCTableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  UCTableView->setBackgroundColor(ui::Color::clearColor());
  UCTableView->separatorColor = ui::Color::clearColor();
  UCTableView->setBackgroundView(nullptr);
  UCTableView->setClipsToBounds(true);
  UCTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
  UCTableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));
  view()->addSubview(UCTableView);

  // The base's title strip becomes the title bar that fades in on scrolling.
  if (navView)
    navView->removeFromSuperview();
  // The 64 points are 20 of free space above a 44-point title.
  navView = std::make_shared<ui::View>(ui::Rect{0, 0, b.width() + 100, 64});
  navView->setBackgroundColor(hex("5a70d6"));
  // Invisible at first; scrollViewDidScroll raises the alpha as the content moves up.
  navView->setAlpha(0);
  auto title = std::make_shared<ui::Label>(ui::Rect{0, 20, b.width(), 44});
  title->setText(kTitle);
  title->setTextColor(ui::Color::whiteColor());
  title->setFont(ui::Font::systemFontOfSize(16));
  title->setTextAlignment(ui::TextAlignment::Center);
  navView->addSubview(title);
  // Added after the table, so that the bar lies over the rows once it becomes visible.
  view()->addSubview(navView);

  // The frame is in the table's content coordinates. At rest (offset -75, table at -13) content y
  // -62 falls on the view's y 0, so the banner covers 0 to 150 and the header row, 75 to 150, lies
  // on its lower half.
  bannerImageView = std::make_shared<ui::ImageView>(
      ui::Rect{0, -62, ui::Screen::main().bounds().width(), 150});
  bannerImageView->setImage(ui::Image::named("me_bannerbg.png"));
  // Index 0 puts the banner behind the cells, which is why the header's cell has to be clear. As a
  // subview of the table it also scrolls with the content.
  UCTableView->insertSubviewAtIndex(bannerImageView, 0);
}

void UserCenterViewController::viewWillAppear(bool animated) {
  TBaseViewController::viewWillAppear(animated);
  // Must be read before the reload: row counts, the name line and the taps all go by loginStatus.
  loginStatus = LocalGlobalUtils::checkLoginStatus();
  // Stands for the layout pass that shows the rows of the state just read.
  if (UCTableView)
    UCTableView->reloadData();
  // The rows already show the stored state at this point; a successful fetch reloads them with
  // fresh data.
  refreshCurrentPage();
}

void UserCenterViewController::viewDidAppear(bool animated) {
  TBaseViewController::viewDidAppear(animated);
  view()->setUserInteractionEnabled(true);
  // The screen draws its own title bar, so the navigation controller's bar is hidden while this
  // one is showing.
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(true);
}

void UserCenterViewController::viewWillDisappear(bool animated) {
  TBaseViewController::viewWillDisappear(animated);
  // The bar belongs to the navigation controller and is shared by its screens, so it is put back
  // before the next one appears.
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(false);
}

void UserCenterViewController::refreshCurrentPage() {
  // States 0 and 1 both fetch, so a parent without children also gets an update; signed out, no
  // request is sent.
  if (loginStatus != 2)
    getUserInfo();
}

void UserCenterViewController::getUserInfo() {
  // A weak reference keeps a pending request from holding the screen alive; a reply that comes
  // after it is gone is dropped.
  std::weak_ptr<UserCenterViewController> weak = self();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kUserInfoPath), ns::Value::dict(),
      [weak](const ns::Value& reply) {
        auto self = weak.lock();
        // Any other result leaves the stored info and the rows as they were and shows no message;
        // messages come from the error callback below.
        if (!self || reply["result"].description() != "success")
          return;
        auto user = TUserModel::sharedUser();
        // Has to come before the students are read below, because they are taken from the user's
        // info and not from the reply.
        user->addUserOtherInfo(reply);
        auto defaults = ns::UserDefaults::standard();
        defaults->setObject(ov::dict::objectForNULLKey(reply, "user_mobile"), kLoginMobileKey);
        defaults->synchronize();
        // The state is read again along with the students and the current child, so that the
        // reload builds its rows from one consistent set.
        self->loginStatus = LocalGlobalUtils::checkLoginStatus();
        self->studentArray = studentsOf(user->userInfo());
        self->children = ChildrenModel::fromDictionary(LocalGlobalUtils::getCurrentChildren());
        if (self->UCTableView)
          self->UCTableView->reloadData();
      },
      [](const std::string& message) { GlobalUtils::showErrorWithStatus(message); });
}

// Every page opened from this tab goes through here. Without a navigation controller, or with a
// null screen, nothing happens; otherwise the tab bar is hidden for the pushed page.
void UserCenterViewController::push(const std::shared_ptr<ui::ViewController>& screen) {
  auto nav = navigationController();
  if (!nav || !screen)
    return;
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

// The common way out for taps that need an account: callers end with "return signIn()", so nothing
// after it runs.
void UserCenterViewController::signIn() {
  TVorClick::event("m_7Ku7HISV", "o_qjW9z9QR", signInEtc());
  goToLoginVC("");
}

// Used by the signed-out name line. It reports its own event first and signIn then adds the
// general one, so one tap yields two events.
void UserCenterViewController::goToLoginAction() {
  TVorClick::event("m_1dib82tl", "o_FroFDsWo");
  signIn();
}

// ---------------------------------------------------------------- header and strip

void UserCenterViewController::steupUserInfo() {
  // Builds the header anew for each request of section 0's cell and replaces headerView,
  // avatarImageView and nameLabel. Changes made directly to an older view are lost at the next
  // reload; lasting ones belong in the user info.
  const double width = view()->bounds().width();
  headerView = std::make_shared<ui::View>(ui::Rect{0, 0, width, kHeaderHeight});
  headerView->setBackgroundColor(ui::Color::clearColor());

  avatarImageView = std::make_shared<ui::ImageView>(ui::Rect{15, 12, 52, 52});
  headerView->addSubview(avatarImageView);
  // An img_url that is not a string is passed as an empty text, with avatar_big.png as the
  // placeholder.
  const ns::Value imageUrl = TUserModel::sharedUser()->userInfo()["img_url"];
  svc::ImageDownloader::shared().setImageWithURL(
      avatarImageView, imageUrl.isString() ? imageUrl.string() : std::string(),
      ui::Image::named("avatar_big.png"));
  app::view::setRoundImage(*avatarImageView);
  app::view::setLayerBorderColor(*avatarImageView, 2, app::color::colorWithHexAlpha(0x000000, 0.1));
  avatarImageView->setUserInteractionEnabled(true);
  // The recognizers are owned by views this controller holds, so a strong capture would form a
  // cycle and the screen would never be freed.
  std::weak_ptr<UserCenterViewController> weak = self();
  avatarImageView->addGestureRecognizer(
      std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto self = weak.lock())
          self->updateUserAvatarAction();
      }));

  const std::string text = nameLineText(loginStatus, LocalGlobalUtils::getCurrentChildren(),
                                        TUserModel::sharedUser()->userInfo());
  const ui::Font font = ui::Font::systemFontOfSize(18);
  // Measured with a practically unlimited height, so that only the width, at most the view's less
  // 30, bounds the text. The label then takes the measured width.
  const ui::Size size =
      ov::str::qdSizeWithFont(text, font, ui::Size{width - 30, 1e9}, ui::LineBreakMode::WordWrapping);
  const ui::Rect avatar = avatarImageView->frame();
  // The avatar ends at 15 + 52 = 67, so the label starts at 72; it shares the avatar's top and
  // height, which lines the two up.
  nameLabel = std::make_shared<ui::Label>(
      ui::Rect{avatar.maxX() + 5, avatar.minY(), size.width, avatar.height()});
  nameLabel->setTextColor(ui::Color::whiteColor());
  nameLabel->setFont(font);
  nameLabel->setTextAlignment(ui::TextAlignment::Left);
  nameLabel->setNumberOfLines(0);
  nameLabel->setUserInteractionEnabled(true);
  nameLabel->setText(text);
  // The name line reacts to taps only while it offers the sign-in; for a signed-in parent it is
  // plain text.
  if (loginStatus == 2) {
    nameLabel->addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
          if (auto self = weak.lock())
            self->goToLoginAction();
        }));
  }
  headerView->addSubview(nameLabel);
}

void UserCenterViewController::steupChildAccounts() {
  const double width = view()->bounds().width();
  // The height comes from childrenViewHeight, the same member the row height uses, so view and row
  // agree.
  childrenView = std::make_shared<ui::View>(ui::Rect{0, 0, width, childrenViewHeight});
  childrenView->setBackgroundColor(ui::Color::whiteColor());
  childrenView->setClipsToBounds(true);
  // The grid begins 15 points down and is 15 shorter than the strip, which leaves exactly the
  // 65-point lines: a strip of 80 holds a grid of 65.
  childrenCollectionView =
      ChildrenCollectionView::create(ui::Rect{15, 15, width - 30, childrenViewHeight - 15});
  // The students must be set before reloadData, as they are what the grid shows.
  childrenCollectionView->setStudentArray(studentArray);
  childrenCollectionView->setDelegate(
      std::static_pointer_cast<ChildrenCollectionViewDelegate>(self()));
  childrenCollectionView->reloadData();
  childrenView->addSubview(childrenCollectionView);
}

// ---------------------------------------------------------------- table

int64_t UserCenterViewController::numberOfSectionsInTableView(ui::TableView&) {
  // No sections until viewDidLoad has filled both lists.
  return dataArray.empty() || iConsDataArray.empty() ? 0 : 4;
}

int64_t UserCenterViewController::tableViewNumberOfRowsInSection(ui::TableView&,
                                                                 int64_t section) {
  switch (section) {
    case 0:
      return 1;
    case 1:
    case 2:
      // The second row of section 1 (the child's information) and of section 2 (the password
      // reset) need a child, so they exist only in state 0.
      return loginStatus == 0 ? 2 : 1;
    case 3:
      return 2;
    default:
      return 0;
  }
}

std::optional<double> UserCenterViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView&,
    const ui::IndexPath& ip) {
  if (ip.section == 0)
    return kHeaderHeight;
  // The strip's height varies with the number of students, unlike the fixed heights of the other
  // rows.
  if (ip.section == 1 && ip.row == 0)
    return childrenViewHeight;
  return kRowHeight;
}

// Used for row 1 of section 1, which exists only in state 0. It reads children directly, so that
// member has to be set.
std::shared_ptr<ui::View> UserCenterViewController::childInfoRow(ui::TableView& table) {
  const double width = table.frame().width();
  auto row = std::make_shared<ui::View>(ui::Rect{0, 0, width, kRowHeight});
  row->setBackgroundColor(ui::Color::clearColor());
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect{width - 25, 18, 7, 12});
  arrow->setImage(ui::Image::named("uc_next_gray.png"));
  row->addSubview(arrow);
  auto label = std::make_shared<ui::Label>(ui::Rect{15, 0, width - 70, kRowHeight});
  label->setTextColor(hex("3b3e47"));
  label->setFont(ui::Font::systemFontOfSize(kFontSize));
  // Without a real name the row shows just the fixed ending.
  label->setText(children->real_name.value_or("") + kChildInfoFormat);
  row->addSubview(label);
  auto line = std::make_shared<ui::View>(ui::Rect{15, 0, width - 5, 0.5});
  line->setBackgroundColor(hex("e6e7ec"));
  row->addSubview(line);
  return row;
}

std::shared_ptr<ui::View> UserCenterViewController::listRow(ui::TableView& table,
                                                            const ui::IndexPath& ip) {
  const double width = table.frame().width();
  // Sections 2 and 3 become lists 0 and 1. The cast needs a section of at least 2, which the cell
  // method ensures by handling 0 and 1 first.
  const size_t list = static_cast<size_t>(ip.section - 2);
  const size_t index = static_cast<size_t>(ip.row);
  auto row = std::make_shared<ui::View>(ui::Rect{0, 0, width, kRowHeight});
  row->setBackgroundColor(ui::Color::clearColor());
  auto icon = std::make_shared<ui::ImageView>(ui::Rect{15, 15, 18, 18});
  // A position with no entry leaves the icon empty instead of reading past the list; the title
  // below is guarded the same way.
  if (list < iConsDataArray.size() && index < iConsDataArray[list].size())
    icon->setImage(ui::Image::named(iConsDataArray[list][index]));
  row->addSubview(icon);
  auto arrow = std::make_shared<ui::ImageView>(ui::Rect{width - 25, 18, 7, 12});
  arrow->setImage(ui::Image::named("uc_next_gray.png"));
  row->addSubview(arrow);

  std::string title;
  if (list < dataArray.size() && index < dataArray[list].size())
    title = dataArray[list][index];
  // The orders row replaces its list title with one that carries the count: an orderCount of 3
  // gives 我的订单（3）.
  if (ip.section == 2 && ip.row == 0) {
    const int64_t count =
        ov::dict::objectForNULLKey(TUserModel::sharedUser()->userInfo(), "orderCount")
            .integerValue();
    title = std::string(kOrdersTitle) + "（" + std::to_string(count) + "）";
  }
  // The text starts at 15 + 18 + 10 = 43, and the separator below begins at the same x.
  const double x = icon->frame().maxX() + 10;
  auto label = std::make_shared<ui::Label>(ui::Rect{x, 0, width - 30 - x, kRowHeight});
  label->setTextColor(hex("3b3e47"));
  label->setFont(ui::Font::systemFontOfSize(kFontSize));
  label->setText(title);
  row->addSubview(label);

  // Both rows of section 2 and the first of section 3 get a line at 47, the last point of the
  // 48-point row. The table's last row goes without.
  if (ip.section == 2 || ip.row == 0) {
    auto line = std::make_shared<ui::View>(ui::Rect{x, 47, width - x - 15, 0.5});
    line->setBackgroundColor(hex("e6e7ec"));
    row->addSubview(line);
  }
  return row;
}

std::shared_ptr<ui::TableViewCell> UserCenterViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell)
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kCellIdentifier);
  // All rows share one identifier, so a reused cell may still hold another row's views; without
  // this they would pile up. The background is set again for the same reason.
  cell->contentView()->removeAllSubviews();
  cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  cell->backgroundView = nullptr;
  // The header has to be clear for the banner behind it to show. The strip's cell can be clear
  // because childrenView brings its own white background.
  const bool clear = ip.section == 0 || (ip.section == 1 && ip.row == 0);
  cell->setBackgroundColor(clear ? ui::Color::clearColor() : ui::Color::whiteColor());

  std::shared_ptr<ui::View> content;
  if (ip.section == 0) {
    steupUserInfo();
    content = headerView;
  } else if (ip.section == 1 && ip.row == 0) {
    steupChildAccounts();
    content = childrenView;
  } else if (ip.section == 1) {
    content = childInfoRow(table);
  } else {
    content = listRow(table, ip);
  }
  cell->contentView()->addSubview(content);
  return cell;
}

void UserCenterViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&,
                                                                const ui::IndexPath& ip) {
  // Taps go by the same section and row numbers as the cells. Header and strip have no branch
  // here, since they handle touches through their own recognizers and delegate.
  if (ip.section == 1 && ip.row == 1) {
    TVorClick::event("personal", "childinfo_click");
    auto page = std::make_shared<NotiWebviewController>();
    const std::string title = children->real_name.value_or("") + kChildInfoFormat;
    page->atitle = title;
    // The address is the web base, the path and the child's id as sid. No sign-in check is needed,
    // because this row exists only in state 0.
    page->linkUrl = StartupSettings::webBase() + kChildInfoPath +
                    "?sid=" + std::to_string(children->student_id);
    push(page);
  } else if (ip.section == 2 && ip.row == 0) {
    TVorClick::event("personal", "order_click");
    // The click is reported before the state is checked, so taps of signed-out parents are counted
    // too. The questions and settings rows follow the same order.
    if (loginStatus == 2)
      return signIn();
    push(std::make_shared<MyOrderWebController>());
  } else if (ip.section == 2 && ip.row == 1) {
    TVorClick::event("personal", "childpw_reset_click");
    // Opened without a state check, because the row is there only in state 0.
    push(std::make_shared<ResetChildPwdController>());
  } else if (ip.section == 3 && ip.row == 0) {
    TVorClick::event("personal", "FAQ_click");
    if (loginStatus == 2)
      return signIn();
    auto page = std::make_shared<MywebViewController>();
    page->atitle = std::string(kQuestionsTitle);
    page->url = StartupSettings::webBase() + kQuestionsPath;
    push(page);
  } else if (ip.section == 3 && ip.row == 1) {
    TVorClick::event("personal", "setting_click");
    if (loginStatus == 2)
      return signIn();
    push(std::make_shared<SettingViewController>());
  }
}

// The offset rests at -75: smaller values are a pull down, larger ones a scroll up. Between -75
// and 0 neither the bar nor the banner is changed.
void UserCenterViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  const double y = scrollView.contentOffset().y;
  if (y <= -75 && navView)
    navView->setAlpha(0);
  if (y < -75 && bannerImageView) {
    // k is negative here, so the banner widens by its size and moves left by half of that, staying
    // centred. At y = -100, k is about -238: x is -119, the width grows by 238, the top is -160
    // and the height 250. The bottom stays at content y 90 throughout.
    const double k = y * 720 / 302;
    bannerImageView->setFrame(
        ui::Rect{k / 2, y - 60, ui::Screen::main().bounds().width() - k, 150 - y});
  }
  if (y > 0 && navView)
    navView->setAlpha(std::min(y / 75, 1.0));
}

// ---------------------------------------------------------------- children

void UserCenterViewController::didSelectCollectionCell(int64_t isAddCell,
                                                       const ui::IndexPath& indexPath) {
  // The add cell is handled first and returns, as its index path stands for no student. Both
  // events are sent even when the tap ends in the sign-in.
  if (isAddCell == 1) {
    TVorClick::event("m_1dib82tl", "o_KSN6J2GU");
    TVorClick::event("m_7Ku7HISV", "o_3F9FfQ1L", signInEtc());
    if (loginStatus == 2)
      return signIn();
    push(std::make_shared<AddChildViewController>());
    return;
  }
  // An index outside the current students is ignored, which also makes the cast and at() below
  // valid.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= studentArray.count())
    return;
  auto child = ChildrenModel::fromDictionary(studentArray.at(static_cast<size_t>(indexPath.row)));
  // A child whose relation to the parent is known becomes current at once. Otherwise the identity
  // screen opens with this child, and the current child is left unchanged here.
  if (child->call_name && GlobalUtils::isLegalString(ns::Value(*child->call_name))) {
    selectChildrenAction(child);
    return;
  }
  TVorClick::event("login", "role_switch_select");
  auto identity = std::make_shared<UserCenterSelectIdentityViewController>();
  identity->student_id = child->student_id;
  identity->selectType = 0;
  identity->childrenModel = child;
  push(identity);
}

void UserCenterViewController::selectChildrenAction(const std::shared_ptr<ChildrenModel>& child) {
  TVorClick::event("personal", "add_child_switch");
  const ns::Value dict = child->toDictionary();
  // Stored before the reload, because the header's name line reads the stored child while the
  // information row reads the children member.
  LocalGlobalUtils::saveCurrentChildren(dict);
  children = child;
  if (UCTableView)
    UCTableView->reloadData();
  // Sent last, so observers find the store and this screen already switched. The child travels as
  // the user info, with no object.
  ov::postNotification(kSelectedChildNoti, ns::Value(), dict);
}

// ---------------------------------------------------------------- avatar

void UserCenterViewController::updateUserAvatarAction() {
  TVorClick::event("m_1dib82tl", "o_ylXqajyw");
  if (loginStatus == 2)
    return signIn();
  // A new sheet for each tap; the member keeps it alive after this method returns. Its choice
  // comes back through actionSheetClickedButtonAtIndex.
  avatarSheet = std::make_shared<ui::ActionSheet>(
      std::nullopt, std::static_pointer_cast<ui::ActionSheetDelegate>(self()),
      std::string(kCancel), std::nullopt, std::vector<std::string>{kTakePhoto, kFromAlbum});
  avatarSheet->showInView(view());
}

void UserCenterViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet&,
                                                               int64_t buttonIndex) {
  // Indexes follow the order of the titles given to the sheet, camera then album, so the two must
  // change together. Any other index does nothing.
  if (buttonIndex == 0)
    selectTakePic();
  else if (buttonIndex == 1)
    selectPhotoLibrary();
}

std::shared_ptr<av::ImagePickerController> UserCenterViewController::makePicker(
    av::ImagePickerSourceType source) {
  // The member is replaced at each use, so no settings carry over from an earlier pick.
  imagePicker = std::make_shared<av::ImagePickerController>();
  imagePicker->sourceType = source;
  imagePicker->mediaTypes = {av::kMediaTypeImage};
  imagePicker->modalPresentationStyle = ui::ViewController::ModalPresentationStyle::OverFullScreen;
  // Editing has to stay on: the finish callback takes the edited image, not the original one.
  imagePicker->allowsEditing = true;
  imagePicker->pickerDelegate = std::static_pointer_cast<av::ImagePickerControllerDelegate>(self());
  return imagePicker;
}

void UserCenterViewController::showPickerLater(
    const std::shared_ptr<av::ImagePickerController>& picker,
    double delay) {
  // The closure holds the picker but not the screen, so a screen closed during the delay is not
  // kept alive and nothing is presented.
  std::weak_ptr<UserCenterViewController> weak = self();
  dispatch::RunLoop::main().schedule(dispatch::Clock::now() + dispatch::seconds(delay),
                                     [weak, picker] {
                                       if (auto self = weak.lock())
                                         self->relShowImagePicker(picker);
                                     });
}

void UserCenterViewController::selectTakePic() {
  // The permission is checked before a picker is made; if it is refused, the parent is pointed to
  // the system settings and the flow ends.
  if (!av::Authorization::allows(av::Authorization::camera())) {
    GlobalUtils::showMessage(kCameraDeniedText);
    return;
  }
  showPickerLater(makePicker(av::ImagePickerSourceType::Camera), kCameraPickerDelay);
}

void UserCenterViewController::selectPhotoLibrary() {
  if (!av::Authorization::allows(av::Authorization::photoLibrary())) {
    GlobalUtils::showMessage(kAlbumDeniedText);
    return;
  }
  showPickerLater(makePicker(av::ImagePickerSourceType::PhotoLibrary), kAlbumPickerDelay);
}

void UserCenterViewController::relShowImagePicker(
    const std::shared_ptr<av::ImagePickerController>& picker) {
  if (!picker)
    return;
  // On a tablet the album opens in a popover, while the camera, and any picker on a phone, is
  // presented over the screen.
  if (ui::Screen::main().isPad() &&
      picker->sourceType == av::ImagePickerSourceType::PhotoLibrary) {
    myPopoverController = std::make_shared<ui::PopoverController>(picker);
    // The anchor is an empty rectangle at mid-width, 10 points below the header: 75 + 10 = 85. The
    // fallback gives the same place when no header has been built.
    const double bottom = headerView ? headerView->frame().maxY() : kHeaderHeight;
    myPopoverController->presentPopoverFromRect(
        ui::Rect{view()->bounds().width() / 2, bottom + 10, 0, 0}, view(),
        ui::PopoverController::Any, true);
    return;
  }
  presentViewController(picker, true);
}

void UserCenterViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    av::ImagePickerController& picker,
    const ns::Value& info) {
  // Taken out before the picker is dismissed. A null image may be passed on, since upLoadAvatar
  // answers it with a message.
  auto image = info[av::kImagePickerEditedImage].objectAs<ui::Image>();
  picker.dismissPicker(true);
  upLoadAvatar(image);
}

void UserCenterViewController::upLoadAvatar(const std::shared_ptr<ui::Image>& image) {
  // A missing image and a failed or empty encoding end in the same message, and no request is
  // sent.
  std::optional<ns::Data> jpeg;
  if (image)
    jpeg = image->jpegData(1.0);
  if (!jpeg || jpeg->empty()) {
    GlobalUtils::showMessage(kEmptyImageText);
    return;
  }
  ns::Value params = ns::Value::dict({{"avatar_dat", ov::data::base64EncodedString(*jpeg)},
                                      {"user_id", LocalGlobalUtils::getCurrentUserId()}});
  // The progress message is put on this view, so both callbacks have to remove it from the same
  // view.
  GlobalUtils::showMessageToView(kUploadingText, view());
  std::weak_ptr<UserCenterViewController> weak = self();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kUploadAvatarPath, 2), params,
      [weak, image](const ns::Value& reply) {
        auto self = weak.lock();
        if (!self)
          return;
        GlobalUtils::dismissMBHudFromView(self->view());
        const ns::Value& url = reply["img_url"];
        // A reply without an address counts as no change: the progress message is gone, but no
        // success text, picture or notification follows.
        if (url.isNilOrNull())
          return;
        GlobalUtils::showSuccessWithStatus(kUploadedText);
        // Uses the member rather than a view captured earlier, because a reload during the upload
        // may have rebuilt the header.
        if (self->avatarImageView)
          self->avatarImageView->setImage(image);
        // Stored so that the next header build loads the new picture; done before the
        // notification, so its observers can already read the new address.
        TUserModel::sharedUser()->addUserOtherInfo(ns::Value::dict({{"img_url", url}}));
        ov::postNotification(kUpdateAvatarNotification);
      },
      [weak](const std::string& message) {
        // The error text is shown even when the screen is gone; only removing the progress message
        // needs the view.
        if (auto self = weak.lock())
          GlobalUtils::dismissMBHudFromView(self->view());
        GlobalUtils::showMessage(message);
      });
}
