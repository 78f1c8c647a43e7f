#pragma once
// The entry screen of textbook listening ("课本随身听"): the current child's
// English textbook in a header (SelectBookView) and its units below it, as
// collapsible groups of units or as a plain list of units. From here the
// parent changes the textbook, opens a unit to download and listen to it,
// and shares a page about the textbook.
//
// Every good list reply is kept under the parent's user id and shown,
// silently, when a later request fails; without one an error view offers a
// retry. Units whose audio is on the device ("UnitIDArry") show as read.
// "updateBookSucess" asks for the list again (every group collapsed);
// "updateListenPage" reloads the list for new read marks.
//
// Requests hold the screen until they are answered; error views and
// notifications reach it weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/TBaseViewController.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui
class SelectBookView;

class BookListenViewController : public TBaseViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ov::NotificationObserver {
 public:
  static constexpr const char* kTitle = "课本随身听";
  static constexpr const char* kListPath = "parent/selfloadbook.vpage";
  static constexpr const char* kSharePath = "parent/selfstudy/share.vpage";
  static constexpr const char* kCellIdentifier = "strRankCell";
  static constexpr const char* kShareTitle = "分享";
  static constexpr double kHeaderHeight = 141;
  static constexpr double kSectionHeight = 60;
  static constexpr double kRowHeight = 60;
  static constexpr double kSlideDuration = 0.5;

  ~BookListenViewController() override;

  // The "user_books" of the last reply shown; nil until then.
  ns::Value dicUser_books;
  bool bGroupFlag = false;
  // The sections in reply order: groups when grouped, else units.
  ns::Value mutDataArry;
  // One expand flag per section: "0" collapsed, "1" expanded.
  std::vector<std::string> mutClickArry;
  std::string strBookName;
  std::string strShareUrl;
  std::string strShareTitle;
  // Whether a header slide is running.
  bool bSliding = false;

  std::shared_ptr<SelectBookView> selectedView;
  std::shared_ptr<ui::TableView> tableviewList;
  std::shared_ptr<ui::ImageView> imageViewBg;
  std::shared_ptr<ui::View> viewBg;
  std::shared_ptr<ui::Button> btnRight;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Asks for the child's textbook and its units.
  void requestList();
  // Shows a list reply; every group starts collapsed.
  void loadData(const ns::Value& reply);
  // Builds the header and the list (each once).
  void createView();
  void createRightButton();
  void actionShare();
  // The header's "换课本": the textbook selection.
  void actionSelected();
  // A section header tapped: a group expands or collapses, a plain unit opens.
  void actionClickSection(int64_t section);
  void handleNotification(const ns::Notification& notification) override;

  // The user defaults key of the last good reply: the parent's user id.
  static std::optional<std::string> storeKey();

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

  void didSelectSharePlatform(const std::string& platform, svc::ShareData& data) override;
  void didFinishShare(const svc::ShareResponse& response) override;

 private:
  std::shared_ptr<BookListenViewController> self();
  // The stored reply, else an error view of that kind.
  void listFailed(int32_t errorType);
  // Opens a unit's screen unless the book is a picture-listening one.
  void openUnit(const ns::Value& unit);
  // The units of a grouped section (nil when it has none).
  ns::Value unitsOfSection(int64_t section) const;
  bool isRead(const ns::Value& unit) const;
  // Slides the header in (shown) or out.
  void slideHeader(bool shown);
  // An analytics event with the book id and the further values.
  void event(const std::string& op, std::vector<ns::Value> more = {}) const;
};
