/*
 * Shows the log in two tables served by one data source: the full list, and a filtered list laid
 * over it while the search field has text. A repeating timer or a reload notification calls
 * updateLogMessages, which replaces logMessages on the main queue; typing starts a separate filter
 * over the lines held at that moment. The table callbacks use linesFor to pick the list for the
 * table that asks. Queued work and handlers hold weak pointers, so they do not keep a closed
 * screen alive.
 */
#include "kit/Debug/OVHTMLLogController.h"

#include <algorithm>
#include <cctype>

#include "kit/Additions/NotificationAdditions.h"
#include "kit/Debug/ORVALog.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Pasteboard.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextMeasurer.h"

namespace {
const ui::Font kCellFont = ui::Font::systemFontOfSize(12);
constexpr double kCellPadding = 10;

// Lowercases byte by byte. The unsigned char parameter matters: std::tolower is undefined for
// negative values other than EOF, and bytes of UTF-8 text can be negative where char is signed.
std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

OVHTMLLogController::~OVHTMLLogController() {
  if (logUpdateTimer)
    logUpdateTimer->invalidate();
}

std::vector<OVSystemLogMessage> OVHTMLLogController::allLogMessagesForCurrentProcess() {
  return ORVALog::shareorvalog()->h5Logs();
}

void OVHTMLLogController::viewDidLoad() {
  auto self = std::static_pointer_cast<OVHTMLLogController>(shared_from_this());
  std::weak_ptr<OVHTMLLogController> weak = self;
  auto b = view()->bounds();
  tableView = std::make_shared<ui::TableView>(ui::Rect(0, 0, b.width(), b.height()));
  tableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  view()->addSubview(tableView);

  setTitle("Loading...");
  navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
      " \u2B07\uFE0E ", ui::BarButtonItem::Style::Plain, [weak](ui::BarButtonItem&) {
        if (auto s = weak.lock())
          s->scrollToLastRow();
      }));

  searchBar = std::make_shared<ui::TextField>(ui::Rect(0, 0, b.width(), 44));
  searchBar->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto s = weak.lock())
          s->searchDisplayControllerShouldReloadTableForSearchString(s->searchBar->text());
      },
      ui::kControlEventEditingChanged);
  tableView->setTableHeaderView(searchBar);

  searchResultsTableView =
      std::make_shared<ui::TableView>(ui::Rect(0, 44, b.width(), b.height() - 44));
  searchResultsTableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  searchResultsTableView->setDataSource(self);
  searchResultsTableView->setDelegate(self);
  searchResultsTableView->setHidden(true);
  view()->addSubview(searchResultsTableView);

  // Starts the first fill without waiting for the timer, which viewWillAppear creates.
  updateLogMessages();
}

void OVHTMLLogController::viewWillAppear(bool) {
  // Stops an earlier timer first, so two appearances without a disappearance between them do not
  // leave two timers refreshing the list.
  if (logUpdateTimer)
    logUpdateTimer->invalidate();
  std::weak_ptr<OVHTMLLogController> weak =
      std::static_pointer_cast<OVHTMLLogController>(shared_from_this());
  logUpdateTimer = dispatch::Timer::scheduled(dispatch::seconds(kRefreshSeconds), true,
                                              [weak](dispatch::Timer&) {
                                                if (auto s = weak.lock())
                                                  s->updateLogMessages();
                                              });
}

void OVHTMLLogController::viewWillDisappear(bool) {
  if (logUpdateTimer)
    logUpdateTimer->invalidate();
  logUpdateTimer.reset();
}

void OVHTMLLogController::updateLogMessages() {
  // The copy is taken here on the main queue, where lines are appended, so
  // the background step never reads a list that is being changed.
  auto lines = allLogMessagesForCurrentProcess();
  std::weak_ptr<OVHTMLLogController> weak =
      std::static_pointer_cast<OVHTMLLogController>(shared_from_this());
  dispatch::Queue::global().async([weak, lines = std::move(lines)]() mutable {
    dispatch::onMain([weak, lines = std::move(lines)]() mutable {
      auto self = weak.lock();
      if (!self || !self->tableView)
        return;
      self->setTitle("Html Log");
      self->logMessages = std::move(lines);
      auto& t = *self->tableView;
      // The position is read before reloadData, while it still describes the old lines; read
      // afterwards, new lines would have moved the bottom away from a reader who was there. With a
      // content height of 2000 and a frame of 600, an offset of 1300 or more follows and 1299
      // stays put. Content shorter than the frame gives a limit below zero, so an offset of 0
      // follows.
      double offsetY = t.contentOffset().y;
      double contentHeight = t.contentSize().height;
      double frameHeight = t.frame().height();
      t.reloadData();
      if (offsetY >= contentHeight - frameHeight - kFollowDistance)
        self->scrollToLastRow();
    });
  });
}

void OVHTMLLogController::scrollToLastRow() {
  if (!tableView)
    return;
  // Counts the table's own rows rather than logMessages, because the target index must exist in
  // the table; an empty table has no last row.
  int64_t rows = tableView->numberOfRowsInSection(0);
  if (rows > 0)
    tableView->scrollToRowAtIndexPath({0, rows - 1}, ui::TableViewScrollPosition::Bottom, true);
}

void OVHTMLLogController::handleNotification(const ns::Notification& n) {
  if (ov::isKindOf(n, "netlogsreload"))
    updateLogMessages();
}

bool OVHTMLLogController::searchDisplayControllerShouldReloadTableForSearchString(
    const std::string& searchString) {
  if (searchResultsTableView)
    searchResultsTableView->setHidden(searchString.empty());
  // The filter works on a copy, so a refresh can replace logMessages while the background step
  // reads. An empty search string still runs it and matches every line, though the results table
  // is hidden then.
  auto lines = logMessages;
  std::weak_ptr<OVHTMLLogController> weak =
      std::static_pointer_cast<OVHTMLLogController>(shared_from_this());
  dispatch::Queue::global().async([weak, lines = std::move(lines), searchString] {
    std::vector<OVSystemLogMessage> found;
    std::string needle = lowered(searchString);
    for (const auto& m : lines) {
      if (lowered(m.displayedText()).find(needle) != std::string::npos)
        found.push_back(m);
    }
    dispatch::onMain([weak, found = std::move(found), searchString]() mutable {
      auto self = weak.lock();
      if (!self || !self->searchBar || self->searchBar->text() != searchString)
        return;  // an older search: the field has moved on
      self->filteredLogMessages = std::move(found);
      self->searchResultsTableView->reloadData();
    });
  });
  return false;
}

double OVHTMLLogController::preferredHeight(const OVSystemLogMessage& m, double width) {
  // The text is measured between the side paddings, then padding is added above and below: at
  // width 320 it wraps at 300, and a text 30 high gives a row of 50.
  return ui::TextMeasurer::boundingSize(m.displayedText(), kCellFont, width - 2 * kCellPadding)
             .height +
         2 * kCellPadding;
}

// Tables are told apart by address. The pointer refers to the live vector, so it must not be kept
// across a refresh; an unknown table gives null, which the callers treat as having no lines.
const std::vector<OVSystemLogMessage>* OVHTMLLogController::linesFor(const ui::TableView& t) const {
  if (&t == tableView.get())
    return &logMessages;
  if (&t == searchResultsTableView.get())
    return &filteredLogMessages;
  return nullptr;
}

int64_t OVHTMLLogController::tableViewNumberOfRowsInSection(ui::TableView& t, int64_t) {
  auto* lines = linesFor(t);
  return lines ? static_cast<int64_t>(lines->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> OVHTMLLogController::tableViewCellForRowAtIndexPath(
    ui::TableView& t,
    const ui::IndexPath& ip) {
  auto cell = t.dequeueReusableCellWithIdentifier(kCellId);
  if (!cell)
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, kCellId);
  auto* lines = linesFor(t);
  if (lines && ip.row >= 0 && static_cast<size_t>(ip.row) < lines->size()) {
    // Zero means no line limit, so the text can wrap to the height preferredHeight measured with
    // the same font.
    cell->textLabel()->setNumberOfLines(0);
    cell->textLabel()->setFont(kCellFont);
    cell->textLabel()->setText((*lines)[static_cast<size_t>(ip.row)].displayedText());
    // The matched text is marked in the results table only.
    cell->textLabel()->setHighlighted(&t == searchResultsTableView.get());
  }
  cell->setBackgroundColor(ip.row % 2 == 0 ? ui::Color::grey(0.95, 1.0) : ui::Color::whiteColor());
  return cell;
}

std::optional<double> OVHTMLLogController::tableViewHeightForRowAtIndexPath(
    ui::TableView& t,
    const ui::IndexPath& ip) {
  auto* lines = linesFor(t);
  if (!lines || ip.row < 0 || static_cast<size_t>(ip.row) >= lines->size())
    return std::nullopt;
  return preferredHeight((*lines)[static_cast<size_t>(ip.row)], t.bounds().width());
}

bool OVHTMLLogController::tableViewShouldShowMenuForRowAtIndexPath(ui::TableView&,
                                                                   const ui::IndexPath&) {
  return true;
}

bool OVHTMLLogController::tableViewCanPerformActionForRowAtIndexPathWithSender(
    ui::TableView&,
    const std::string& action,
    const ui::IndexPath&) {
  return action == "copy:";
}

void OVHTMLLogController::tableViewPerformActionForRowAtIndexPathWithSender(
    ui::TableView& t,
    const std::string& action,
    const ui::IndexPath& ip) {
  if (action != "copy:")
    return;
  // The line is looked up when the action runs, and a refresh may have replaced the list since the
  // menu opened; a row past the end copies an empty string.
  auto* lines = linesFor(t);
  std::string text;
  if (lines && ip.row >= 0 && static_cast<size_t>(ip.row) < lines->size())
    text = (*lines)[static_cast<size_t>(ip.row)].displayedText();
  ui::Pasteboard::general().string = text;
}
