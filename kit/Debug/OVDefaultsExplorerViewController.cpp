/*
 * Lists the stored user defaults by key and opens a value's text on a tap. The keys are read and
 * sorted once, when the view loads, and a second list of indexes maps visible rows to them. Values
 * are not cached: they are fetched by key whenever a cell is built or a row is tapped, so a key
 * added later is missing while a changed value shows.
 */
#include "kit/Debug/OVDefaultsExplorerViewController.h"

#include <algorithm>
#include <cctype>

#include "kit/Additions/ImageAdditions.h"
#include "kit/Debug/OVDefaultDetailController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"

void OVDefaultsExplorerViewController::viewDidLoad() {
  setTitle("NSUserDefault");
  defaults_ = ns::UserDefaults::standard();
  cachedCustomSectionRowCookies = customSectionRowCookies();
  // Starts with every key visible, row i showing key i. Clearing first prevents duplicate rows if
  // the view loads again.
  customSectionVisibleIndexes.clear();
  for (size_t i = 0; i < cachedCustomSectionRowCookies.size(); ++i)
    customSectionVisibleIndexes.push_back(i);
  if (auto nav = navigationController())
    nav->navigationBar()->setBackgroundImage(ov::image::imageWithColor(ui::Color::orangeColor()),
                                             ui::BarMetrics::Default);
  auto b = view()->bounds();
  myTableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height() - 50),
                                                ui::TableView::Style::Grouped);
  auto self = std::static_pointer_cast<OVDefaultsExplorerViewController>(shared_from_this());
  myTableView->setDataSource(self);
  myTableView->setDelegate(self);
  view()->addSubview(myTableView);
  // The list starts under the navigation bar: as the phone's toolkit insets a
  // screen's first scroll view there, its first rows show below the bar.
  const double barBottom = 20 + ui::NavigationBar::kHeight;
  myTableView->setContentInset({barBottom, 0, 0, 0});
  myTableView->setContentOffset({0, -barBottom});
  myTableView->reloadData();
}

std::vector<std::string> OVDefaultsExplorerViewController::customSectionRowCookies() const {
  // Falls back to the standard store, so the method also works before viewDidLoad has set
  // defaults_.
  auto store = defaults_ ? defaults_ : ns::UserDefaults::standard();
  std::vector<std::string> keys = store->dictionaryRepresentation().keys();
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
  };
  // Lowercase copies serve only for comparing, and the keys keep their spelling. Keys that differ
  // only in case stay in the store's order: "beta", "Alpha", "alpha" become "Alpha", "alpha",
  // "beta".
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  return keys;
}

// Goes from row to index to key and checks both steps, since the two vectors are separate and
// could differ in length. A row out of range gives an empty string.
std::string OVDefaultsExplorerViewController::customSectionRowCookieForVisibleRow(
    int64_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= customSectionVisibleIndexes.size())
    return "";
  size_t index = customSectionVisibleIndexes[static_cast<size_t>(row)];
  return index < cachedCustomSectionRowCookies.size() ? cachedCustomSectionRowCookies[index] : "";
}

std::string OVDefaultsExplorerViewController::customSectionSubtitleForRowCookie(
    const std::string& key) const {
  auto store = defaults_ ? defaults_ : ns::UserDefaults::standard();
  return descriptionForIvarOrPropertyValue(store->objectForKey(key));
}

// Nil and booleans are handled before the general description so that they read "nil", "YES" or
// "NO". Line breaks and tabs each become one space to keep the text on one line: "a", a line
// break, a tab and "b" give "a", two spaces and "b".
std::string OVDefaultsExplorerViewController::descriptionForIvarOrPropertyValue(
    const ns::Value& value) {
  if (value.isNil())
    return "nil";
  if (value.isBool())
    return value.boolValue() ? "YES" : "NO";
  std::string text = value.description();
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

int64_t OVDefaultsExplorerViewController::tableViewNumberOfRowsInSection(ui::TableView&, int64_t) {
  return static_cast<int64_t>(customSectionVisibleIndexes.size());
}

std::shared_ptr<ui::TableViewCell> OVDefaultsExplorerViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell)
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Subtitle, kCellId);
  cell->accessoryType = ui::TableViewCell::AccessoryType::DisclosureIndicator;
  // Key and value are looked up anew for each cell, which also overwrites what a reused cell
  // showed before.
  std::string key = customSectionRowCookieForVisibleRow(ip.row);
  cell->textLabel()->setText(key);
  cell->detailTextLabel()->setText(customSectionSubtitleForRowCookie(key));
  return cell;
}

void OVDefaultsExplorerViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&,
                                                                        const ui::IndexPath& ip) {
  // The detail screen gets the same flattened text as the subtitle, and gets it before the push,
  // as it reads the text on loading.
  auto detail = std::make_shared<OVDefaultDetailController>();
  detail->detailText =
      customSectionSubtitleForRowCookie(customSectionRowCookieForVisibleRow(ip.row));
  if (auto nav = navigationController())
    nav->pushViewController(detail, true);
}
