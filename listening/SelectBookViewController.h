#pragma once
// The textbook selection: the English textbooks the platform offers for one
// school grade, a grade bar with a drop-down to switch among grades 1 to 6,
// and, when the parent taps a textbook other than the child's current one,
// the change of the child's textbook, announced with "updateBookSucess"
// before the screen closes.
//
// Every list that arrives is stored under "english<grade>" of the grade it
// was requested for and read back when a later request for that grade fails.
// A reply is shown only while its grade is still the listed one, so a late
// answer for a grade the parent has left neither replaces the list nor lands
// under the other grade's key.
//
// List requests hold the screen until they are answered; the change request
// holds it weakly (a late answer still shows its status, nothing more).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui
class BookSelectDropView;

// Posted (no object) after the child's textbook was changed.
inline constexpr const char* kUpdateBookSucessNotification = "updateBookSucess";

class SelectBookViewController : public TBaseViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
 public:
  static constexpr const char* kTitle = "课本选择";
  static constexpr const char* kListPath = "content/booklist.vpage";
  static constexpr const char* kUpdatePath = "user/selfstudy/book/update.vpage";
  static constexpr const char* kCellIdentifier = "strRankCell";
  static constexpr const char* kChangingText = "正在更换教材...";
  static constexpr const char* kChangedText = "更换教材成功";
  static constexpr const char* kChangeFailedText = "更换教材失败";
  static constexpr double kBarHeight = 48;
  static constexpr double kRowHeight = 138;
  static constexpr double kDropDuration = 0.3;

  // User defaults key of the stored list of a grade ("english%ld").
  static std::string listKey(int64_t grade);
  // 1 "一年级" ... 6 "六年级"; "" otherwise.
  static std::string getGrade(int64_t grade);

  // Set by the opener before the screen is shown.
  int64_t iGrade = 0;
  std::string strCurrentBookID;

  // The books of the listed grade; nil until the first list is shown.
  ns::Value mutBookList;
  bool bShow = false;
  std::shared_ptr<BookSelectDropView> dropView;
  std::shared_ptr<ui::ImageView> imageViewBg;
  std::shared_ptr<ui::View> viewBg;
  std::shared_ptr<ui::View> viewCombox1;
  std::shared_ptr<ui::Button> btnShowDate1;
  std::shared_ptr<ui::Button> btnArrowDown;
  std::shared_ptr<ui::TableView> tableviewList;

  void viewDidLoad() override;
  // Asks for the books of iGrade.
  void requestList();
  // Shows a list reply.
  void loadData(const ns::Value& reply);
  // Builds the list, the drop-down and the grade bar (each once).
  void createView();
  // Opens or closes the drop-down.
  void actionTouchMonthData1();
  // A grade chosen in the drop-down.
  void chooseGrade(int64_t grade);

  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

 private:
  // A list reply for `grade` that was good ("result" "success").
  void listArrived(int64_t grade, const ns::Value& reply);
  // A list request for `grade` that brought no good list: the stored one,
  // else an error view of that type.
  void listFailed(int64_t grade, int32_t errorType);
  // Asks the platform to make the book the child's textbook.
  void changeBook(const std::string& bookId);
  std::shared_ptr<SelectBookViewController> self();
};
