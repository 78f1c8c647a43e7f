/*
 * Opens the runner's extra screens by name and builds their list for help and error texts.
 * openOffRoadScreen checks the name and its conditions first, then passes photos, record and scan
 * to their own openers and pushes the notices itself. For unit and books it posts a request for
 * the current child's textbook, and pushFor builds the screen from the reply. An empty return
 * therefore says only that no early check failed; what goes wrong with the request or its reply is
 * told through `fault`.
 */
#include "tools/parent/OffRoadScreens.h"

#include <algorithm>
#include <memory>

#include "account/ScanCaptureSession.h"
#include "account/ScanLoginViewController.h"
#include "app/AppConfig.h"
#include "app/LocalGlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "chat/MessageViewController.h"
#include "listening/DownLoadAndPlayViewController.h"
#include "listening/SelectBookViewController.h"
#include "platform/uikit/NavigationController.h"
#include "tools/parent/PhotoPanelScreen.h"
#include "tools/parent/RecordPanelScreen.h"
#include "tools/parent/ScreenPrinter.h"

namespace runner {

namespace {

// The units of a textbook as the unit list holds them: the groups of
// "group_list" (each with its "group_info_list") or the units of "unit_list".
ns::Value sectionsOf(const ns::Value& book, bool grouped) {
  // Anything but an array under the chosen key becomes an empty array, so findUnit then finds
  // nothing and the unit screen is not pushed.
  const ns::Value& list = book[grouped ? "group_list" : "unit_list"];
  return list.isArray() ? list : ns::Value::array();
}

// The unit whose id is `unitId` (the first unit when empty), or nil.
ns::Value findUnit(const ns::Value& sections, bool grouped, const std::string& unitId) {
  for (size_t i = 0; i < sections.count(); ++i) {
    // An ungrouped section is itself a unit, so it is wrapped in an array of one and both layouts
    // share the inner loop. With groups holding units 1, 2 and unit 3, looking for "3" passes over
    // the first group and returns the second group's first unit.
    const ns::Value units = grouped ? sections.at(i)["group_info_list"]
                                    : ns::Value::array({sections.at(i)});
    // A group without an array of units is skipped, so an empty `unitId` gives the first unit of
    // the first group that has one.
    for (size_t j = 0; units.isArray() && j < units.count(); ++j)
      if (unitId.empty() || units.at(j)["unit_id"].description() == unitId)
        return units.at(j);
  }
  return ns::Value();
}

// Pushes the screen for the child's textbook, as the unit list would.
std::string pushFor(const std::string& name,
                    const std::string& unitId,
                    const ns::Value& book,
                    ui::NavigationController& nav) {
  // `unitId` plays no part for books, as openOffRoadScreen has already refused arguments there.
  // Any other name falls through to the unit screen.
  if (name == "books") {
    auto screen = std::make_shared<SelectBookViewController>();
    screen->iGrade = book["clazz_level"].longLongValue();
    screen->strCurrentBookID = book["book_id"].description();
    screen->setHidesBottomBarWhenPushed(true);
    nav.pushViewController(screen, true);
    return "";
  }
  const bool grouped = book["group_flag"].boolValue();
  const ns::Value sections = sectionsOf(book, grouped);
  const ns::Value unit = findUnit(sections, grouped, unitId);
  if (unit.isNil())
    return "the child's textbook has no unit " + (unitId.empty() ? "at all" : unitId);
  auto screen = std::make_shared<DownLoadAndPlayViewController>();
  // The flag must match the shape of `mutDataArry`: both follow "group_flag". The screen gets all
  // the sections, and `strUnitID` tells which unit was chosen.
  screen->bGroupFlag = grouped;
  screen->strUnitName = unit["unit_ename"].description();
  screen->mutDataArry = sections;
  screen->strUnitID = unit["unit_id"].description();
  screen->dicUser_books = book;
  // Both screens sit above the page-opened unit list, which hides the tab bar.
  screen->setHidesBottomBarWhenPushed(true);
  nav.pushViewController(screen, true);
  return "";
}

// The QR sign-in: without a code it is pushed on the navigation stack in view;
// with one, the code is what its camera reads next.
std::string openScanLogin(const std::string& code) {
  if (!code.empty()) {
    // The sign-in must already be running its camera, so `screen scan` comes before `screen scan
    // CODE`.
    auto session = ScanCaptureSession::running();
    if (!session)
      return "no QR camera is running (screen scan opens the QR sign-in)";
    session->feed({MetadataObject{kMetadataObjectTypeQRCode, code}});
    return "";
  }
  auto nav = ScreenPrinter::visibleNavigationController();
  if (!nav)
    return "there is no navigation stack on screen";
  auto screen = std::make_shared<ScanLoginViewController>();
  screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
  return "";
}

}  // namespace

std::string offRoadScreenNames() {
  std::string names;
  for (const OffRoadScreen& screen : kOffRoadScreens) {
    if (!names.empty())
      names += ", ";
    names += screen.name;
    // Tests for the empty string by its first character, so `args` in the list must be "" and not
    // null.
    if (*screen.args)
      names += std::string(" ") + screen.args;
  }
  return names;
}

std::string offRoadScreenHelp() {
  // The descriptions line up after the longest "screen NAME ARGS".
  constexpr size_t kColumn = 24;
  std::string help;
  for (const OffRoadScreen& screen : kOffRoadScreens) {
    std::string usage = std::string("screen ") + screen.name;
    if (*screen.args)
      usage += std::string(" ") + screen.args;
    // Pads without ever cutting. "screen record [MIN MAX]" has 23 characters and gets one blank to
    // fill the 24; a usage of 24 or more would still get one blank before its description.
    usage.resize(std::max(kColumn, usage.size() + 1), ' ');
    help += "    " + usage + screen.what + "\n";
  }
  return help;
}

std::string openOffRoadScreen(const std::string& name,
                              const std::string& args,
                              std::function<void(const std::string&)> fault,
                              std::function<void(const std::string&)> note) {
  if (name == "photos")
    return openPhotoPanel(args, note);
  if (name == "record")
    return openRecordPanel(args, note);
  if (name == "scan")
    return openScanLogin(args);
  // Names are matched by hand, so a new entry in kOffRoadScreens also needs a branch here; without
  // one, help lists it but opening it ends in this error.
  if (name != "unit" && name != "books" && name != "notices")
    return "no screen \"" + name + "\" (screens: " + offRoadScreenNames() + ")";
  if (name == "notices") {
    // The system notices, as the messages tab's extra tab of that kind opens them.
    if (!args.empty())
      return "usage: screen notices";
    if (!TUserModel::sharedUser()->isLogin())
      return "sign in first: the notices are a signed-in parent's";
    auto nav = ScreenPrinter::visibleNavigationController();
    if (!nav)
      return "there is no navigation stack on screen";
    auto screen = std::make_shared<MessageViewController>();
    screen->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(screen, true);
    return "";
  }
  if (name == "books" && !args.empty())
    return "usage: screen books";
  if (!TUserModel::sharedUser()->isLogin())
    return "sign in first: the textbook screens are for a signed-in parent";
  auto nav = ScreenPrinter::visibleNavigationController();
  if (!nav)
    return "there is no navigation stack on screen";
  // The request does not keep the navigation stack alive: if the stack has gone by the time of the
  // reply, the callback returns without a word. `name`, `args` and `fault` are captured by copy
  // because the parameters are references or locals of this call.
  std::weak_ptr<ui::NavigationController> weakNav = nav;
  const ns::Value params =
      ns::Value::dict({{"sid", LocalGlobalUtils::getCurrentChildrenId()}});
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl("parent/selfloadbook.vpage"), params,
      [name, args, weakNav, fault](const ns::Value& reply) {
        auto nav = weakNav.lock();
        if (!nav)
          return;
        if (reply["result"].stringValue() != "success" ||
            !reply["user_books"].isDictionary()) {
          fault("the textbook request failed: " + reply["message"].stringValue());
          return;
        }
        // Whether the unit exists is known only from the reply, so pushFor's message goes to
        // `fault` rather than to the return value.
        if (const std::string wrong = pushFor(name, args, reply["user_books"], *nav);
            !wrong.empty())
          fault(wrong);
      },
      [fault](const std::string& message) { fault("the textbook request failed: " + message); });
  return "";
}

}  // namespace runner
