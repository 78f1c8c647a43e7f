#pragma once
// The class picker: a bottom sheet over the key window listing a teacher's
// classes. Rows of classes that cannot be joined, or of a school level the
// host does not support, refuse the touch with an error.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui
class OVRegisterClazz;

class OVRegisterClazzActionSheet : public ui::View,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate {
 public:
  using SelectedBlock = std::function<void(const ui::IndexPath&)>;
  static constexpr const char* cellID = "regClazzListCell";

  // Builds the views (the table gets this sheet as data source and delegate).
  static std::shared_ptr<OVRegisterClazzActionSheet> create();
  OVRegisterClazzActionSheet();

  const std::vector<std::shared_ptr<OVRegisterClazz>>& clazzList() const { return clazzList_; }
  // Keeps the list and sizes the sheet to it.
  void setClazzList(std::vector<std::shared_ptr<OVRegisterClazz>> list);
  const std::optional<ui::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }
  // Also selects the row and scrolls it into view.
  void setSelectedIndexPath(const std::optional<ui::IndexPath>& ip);
  SelectedBlock selectedBlock;

  void show();
  void dismiss();
  void touchesBegan(const std::vector<ui::Touch>& touches) override;

  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> containerView;
  std::shared_ptr<ui::Button> cancelBtn;
  std::shared_ptr<ui::ImageView> imageBg;

  static double rowHeight(const OVRegisterClazz& clazz);

  // ui::TableViewDataSource / ui::TableViewDelegate
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override;
  bool tableViewShouldHighlightRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  std::optional<ui::IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                                 const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

 private:
  void creatTableView();
  // Whether a row may be picked; shows the refusal's error when not.
  bool mayPick(const ui::IndexPath& ip, bool report);

  std::vector<std::shared_ptr<OVRegisterClazz>> clazzList_;
  std::optional<ui::IndexPath> selectedIndexPath_;
};
