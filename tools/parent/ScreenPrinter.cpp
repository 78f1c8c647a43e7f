#include "tools/parent/ScreenPrinter.h"

#include "platform/uikit/MenuController.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/foundation/Utf16.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/CollectionViewCell.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Describe.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/TabBar.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/WebView.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/internal/Quote.h"
#include "platform/uikit/internal/Touches.h"
#include "web/QDPlayer.h"

namespace runner {

namespace {

// The rule ui::describe uses to leave a view (and its subviews) out.
bool leftOut(const ui::View& v) {
  return v.isHidden() || v.alpha() <= 0.01 || v.isInternal();
}

bool onScreen(const ui::View& v) {
  for (const ui::View* p = &v; p; p = p->superviewPtr()) {
    if (p->isHidden() || p->alpha() <= 0.01)
      return false;
  }
  return true;
}

template <class Container>
std::shared_ptr<Container> enclosing(const ui::View& v) {
  for (auto p = v.superview(); p; p = p->superview()) {
    if (auto c = std::dynamic_pointer_cast<Container>(p))
      return c;
  }
  return nullptr;
}

bool hasTapRecognizer(const ui::View& v) {
  for (const auto& g : v.gestureRecognizers()) {
    if (std::dynamic_pointer_cast<ui::TapGestureRecognizer>(g) && g->isEnabled())
      return true;
  }
  return false;
}

// The view a finger at `p` (in root's coordinates) lands on, as the
// platform delivers a touch: null where the keyboard takes it or nothing is
// there.
std::shared_ptr<ui::View> touched(const std::shared_ptr<ui::View>& root, ui::Point p) {
  return ui::internal::fingerTarget(root, p);
}

// A view that takes raw touches: its class handles them, or the screen
// whose view it is does (touches pass from a view to its screen). A list's
// own handling selects its rows and items, which are numbered themselves.
bool takesRawTouches(const ui::View& v) {
  if (dynamic_cast<const ui::TableView*>(&v) || dynamic_cast<const ui::CollectionView*>(&v))
    return false;
  if (v.handlesTouches())
    return true;
  const auto* screen = v.owningViewController();
  return screen && screen->handlesTouches();
}

// A quoted text longer than this many characters is printed cut.
constexpr size_t kLongText = 200;
constexpr size_t kLongTextShown = 60;
// A URL is what a person copies to `open`: it is cut only past this length.
constexpr size_t kLongUrl = 2000;
// A page shows at most this many lines of its text, and as many of its
// buttons and links.
constexpr size_t kPageTextLines = 40;
constexpr size_t kPageElementLines = 40;

}  // namespace

std::string cutLongTexts(std::string_view line) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    const size_t open = line.find('"', i);
    if (open == std::string_view::npos)
      break;
    out.append(line.substr(i, open + 1 - i));
    const bool url = open >= 4 && line.substr(open - 4, 4) == "url=";
    const size_t longText = url ? kLongUrl : kLongText;
    const size_t shown = url ? kLongUrl : kLongTextShown;
    size_t j = open + 1;
    size_t characters = 0;
    size_t cutAt = line.size();
    bool cut = false;
    // One pass over the bytes: a character starts at every byte that is not a
    // UTF-8 continuation byte; an escape (\" or \\) is one character.
    while (j < line.size()) {
#if defined(__SSE2__)
      // Past the cut only the characters are counted, sixteen bytes at a time
      // up to the next quote or backslash.
      for (; cut && j + 16 <= line.size(); j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + j));
        const auto stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
        // Continuation bytes are 0x80..0xBF, below -64 as signed bytes.
        const __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
        if (stops != 0) {
          const int k = std::countr_zero(stops);
          const auto starts = ~static_cast<unsigned>(_mm_movemask_epi8(continuation));
          characters += static_cast<size_t>(std::popcount(starts & ((1u << k) - 1)));
          j += static_cast<size_t>(k);
          break;
        }
        // A one for each byte that starts a character, summed across the block.
        const __m128i sums = _mm_sad_epu8(_mm_andnot_si128(continuation, _mm_set1_epi8(1)),
                                          _mm_setzero_si128());
        characters += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
      }
      if (j >= line.size())
        break;
#endif
      const auto c = static_cast<unsigned char>(line[j]);
      if (c == '"')
        break;
      if ((c & 0xC0) != 0x80) {
        if (characters++ == shown) {
          cutAt = j;
          cut = true;
        }
        if (c == '\\' && j + 1 < line.size())
          ++j;
      }
      ++j;
    }
    if (characters > longText) {
      out.append(line.substr(open + 1, cutAt - open - 1));
      out += "…(" + std::to_string(characters) + " characters)";
    } else {
      out.append(line.substr(open + 1, j - open - 1));
    }
    if (j < line.size())
      out += '"';
    i = j + 1;
  }
  if (i < line.size())
    out.append(line.substr(i));
  return out;
}

std::string cutLongLine(std::string_view line, size_t limit) {
  size_t characters = 0;
  size_t cutAt = line.size();
  for (size_t j = 0; j < line.size(); ++j) {
    if ((static_cast<unsigned char>(line[j]) & 0xC0) == 0x80)
      continue;
    if (characters++ == limit)
      cutAt = j;
  }
  if (characters <= limit)
    return std::string(line);
  return std::string(line.substr(0, cutAt)) + "…(" + std::to_string(characters) + " characters)";
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  static const char* const kHex = "0123456789abcdef";
  // Replaces `length` bytes at `at` with `prefix` and the code's two hex digits.
  auto escape = [&](size_t at, size_t length, const char* prefix, unsigned code) {
    out.append(text, from, at - from);
    out += prefix;
    out += kHex[code >> 4];
    out += kHex[code & 15];
    from = at + length;
  };
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if ((c >= 0x20 && c < 0x7f) || c == '\n') {
      ++at;
      continue;
    }
    if (c < 0x80) {
      escape(at, 1, "\\u00", c);  // a control character
      ++at;
      continue;
    }
    const size_t length = ns::utf8SequenceLength(text, at);
    if (length == 0) {
      escape(at, 1, "\\x", c);  // a byte of no valid UTF-8 sequence
      ++at;
      continue;
    }
    // U+0080..U+009F, the C1 control characters.
    if (c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f)
      escape(at, 2, "\\u00", static_cast<unsigned char>(text[at + 1]));
    at += length;
  }
  out.append(text, from, std::string_view::npos);
  return out;
}

namespace {

const char* statusKindName(ui::StatusHUD::Kind kind) {
  using K = ui::StatusHUD::Kind;
  switch (kind) {
    case K::Status:
      return "loading";
    case K::Progress:
      return "progress";
    case K::Success:
      return "success";
    case K::Error:
      return "error";
    case K::Info:
      return "info";
    case K::Image:
      return "image";
    case K::None:
      break;
  }
  return "none";
}

// The lines of a dump, as views into it (a long text is not copied again).
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

// Walks the visible path of screens from the key window's root.
void visiblePath(std::shared_ptr<ui::NavigationController>* nav,
                 std::shared_ptr<ui::TabBarController>* tabs) {
  auto w = ui::Application::shared().keyWindow();
  auto vc = w ? w->rootViewController() : nullptr;
  for (int depth = 0; vc && depth < 64; ++depth) {
    if (auto presented = vc->presentedViewController()) {
      // What lies beneath a presented screen cannot be reached.
      *nav = nullptr;
      *tabs = nullptr;
      vc = presented;
    } else if (auto n = std::dynamic_pointer_cast<ui::NavigationController>(vc)) {
      *nav = n;
      vc = n->topViewController();
    } else if (auto t = std::dynamic_pointer_cast<ui::TabBarController>(vc)) {
      *tabs = t;
      vc = t->selectedViewController();
    } else {
      break;
    }
  }
}

}  // namespace

std::shared_ptr<ui::NavigationController> ScreenPrinter::visibleNavigationController() {
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ui::TabBarController> tabs;
  visiblePath(&nav, &tabs);
  return nav;
}

std::shared_ptr<ui::TabBarController> ScreenPrinter::visibleTabBarController() {
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ui::TabBarController> tabs;
  visiblePath(&nav, &tabs);
  return tabs;
}

ScreenPrinter::TabBarReach ScreenPrinter::tabBarReach(const ui::TabBarController& tabs) {
  auto bar = tabs.tabBar();
  auto window = ui::Application::shared().keyWindow();
  if (!bar || !window || !onScreen(*bar) || bar->window() != window.get())
    return TabBarReach::Hidden;
  if (!ui::testing::visibleAlerts().empty())
    return TabBarReach::Covered;
  const ui::Rect r = bar->convertRectToView(bar->bounds(), window.get());
  auto hit = touched(window, {r.midX(), r.midY()});
  return hit && (hit == bar || hit->isDescendantOfView(bar.get())) ? TabBarReach::Reachable
                                                                   : TabBarReach::Covered;
}

namespace {

std::shared_ptr<ui::WebView> findWebView(const std::shared_ptr<ui::View>& v) {
  if (!v || leftOut(*v))
    return nullptr;
  if (auto web = std::dynamic_pointer_cast<ui::WebView>(v))
    return web;
  for (const auto& s : v->subviews()) {
    if (auto web = findWebView(s))
      return web;
  }
  return nullptr;
}

// What a web page shows the user: its title, then its buttons and links.
std::vector<std::string> describePage(ui::WebView& web) {
  std::vector<std::string> lines{"page title " + ui::internal::quote(web.title())};
  const auto elements = web.tappableElements();
  for (size_t i = 0; i < elements.size() && i < kPageElementLines; ++i) {
    const auto& el = elements[i];
    lines.push_back(std::string(el.tag == "a" ? "page link " : "page button ") +
                    ui::internal::quote(el.text) + (el.id.empty() ? "" : " #" + el.id));
  }
  // The rest are still there to tap, by their text or id. The line names no
  // element, so it does not start as an element's line does.
  if (elements.size() > kPageElementLines)
    lines.push_back("(" + std::to_string(elements.size() - kPageElementLines) +
                    " more buttons and links not listed; page TEXT or page #ID taps one)");
  // What the page says, one line per block, so that a person can read it.
  const auto text = web.visibleText();
  for (size_t i = 0; i < text.size() && i < kPageTextLines; ++i)
    lines.push_back("page text " + ui::internal::quote(text[i]));
  if (text.size() > kPageTextLines)
    lines.push_back("page text …(" + std::to_string(text.size() - kPageTextLines) +
                    " more lines)");
  return lines;
}

}  // namespace

std::shared_ptr<ui::WebView> ScreenPrinter::visibleWebView() {
  auto w = ui::Application::shared().keyWindow();
  return w ? findWebView(w) : nullptr;
}

std::string ScreenPrinter::dump() {
  std::string out = ui::testing::describeScreen();
  if (auto web = visibleWebView()) {
    for (const auto& line : describePage(*web))
      out += line + "\n";
  }
  if (ui::StatusHUD::isVisible())
    out += "[pop-up] " + ui::StatusHUD::status() + "\n";
  return out;
}

const ScreenElement* ScreenPrinter::element(int64_t n) const {
  if (n < 1 || n > static_cast<int64_t>(elements_.size()))
    return nullptr;
  return &elements_[static_cast<size_t>(n - 1)];
}

void ScreenPrinter::collect(const std::shared_ptr<ui::View>& v,
                            size_t& lines,
                            std::vector<Candidate>& candidates) {
  if (!v || leftOut(*v))
    return;
  ScreenElement e;
  bool numbered = true;
  e.view = v;
  if (std::dynamic_pointer_cast<ui::TextField>(v)) {
    e.kind = ScreenElement::Kind::TextField;
  } else if (std::dynamic_pointer_cast<ui::TextView>(v)) {
    e.kind = ScreenElement::Kind::TextView;
  } else if (std::dynamic_pointer_cast<ui::Control>(v)) {
    e.kind = ScreenElement::Kind::Control;
  } else if (auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(v)) {
    auto table = enclosing<ui::TableView>(*cell);
    auto ip = table ? table->indexPathForCell(cell.get()) : std::nullopt;
    numbered = ip.has_value();
    if (ip) {
      e.kind = ScreenElement::Kind::Row;
      e.container = table;
      e.indexPath = *ip;
    }
  } else if (auto item = std::dynamic_pointer_cast<ui::CollectionViewCell>(v)) {
    auto collection = enclosing<ui::CollectionView>(*item);
    auto ip = collection ? collection->indexPathForCell(item.get()) : std::nullopt;
    numbered = ip.has_value();
    if (ip) {
      e.kind = ScreenElement::Kind::Item;
      e.container = collection;
      e.indexPath = *ip;
    }
  } else if (auto scroll = std::dynamic_pointer_cast<ui::ScrollView>(v);
             scroll && scroll->scrollEnabled) {
    e.kind = ScreenElement::Kind::Scroll;
  } else if (hasTapRecognizer(*v)) {
    e.kind = ScreenElement::Kind::Gesture;
  } else if (takesRawTouches(*v)) {
    e.kind = ScreenElement::Kind::Touch;
  } else {
    numbered = false;
  }
  if (auto web = std::dynamic_pointer_cast<ui::WebView>(v))
    pageLines_[lines] = describePage(*web);
  if (numbered)
    candidates.push_back({e, lines});
  // A control that takes no touches (its own or an ancestor's interaction
  // switched off) says so, as a disabled one already does.
  if (auto control = std::dynamic_pointer_cast<ui::Control>(v); control && control->isEnabled()) {
    for (const ui::View* p = v.get(); p; p = p->superviewPtr()) {
      if (!p->isUserInteractionEnabled()) {
        disabledLines_.insert(lines);
        break;
      }
    }
  }
  ++lines;
  for (const auto& s : v->subviews())
    collect(s, lines, candidates);
}

void ScreenPrinter::number(const std::shared_ptr<ui::View>& root,
                           bool blocked,
                           const std::vector<Candidate>& candidates,
                           std::vector<std::string>& marks) {
  if (blocked)
    return;  // a modal alert or sheet takes every touch
  std::set<const ui::View*> candidateViews;
  for (const auto& c : candidates)
    if (auto v = c.element.view.lock())
      candidateViews.insert(v.get());
  // The candidate a touch landing on `hit` is for: the nearest one at or
  // above it (a row's button takes the touches on it, not the row).
  auto takenBy = [&](const std::shared_ptr<ui::View>& hit) -> const ui::View* {
    for (const ui::View* v = hit.get(); v; v = v->superviewPtr())
      if (candidateViews.count(v))
        return v;
    return nullptr;
  };
  const ui::Rect area = root->bounds();
  // Where a finger reaching candidate `v` lands at `p`: 2 when on what the
  // candidate itself takes, 1 inside it on another candidate (a scroll view
  // still drags from there), 0 elsewhere.
  auto reach = [&](const ui::View& v, ui::Point p) {
    auto hit = touched(root, p);
    if (!hit || (hit.get() != &v && !hit->isDescendantOfView(&v)))
      return 0;
    return takenBy(hit) == &v ? 2 : 1;
  };
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto v = candidates[i].element.view.lock();
    if (!v)
      continue;
    const ui::Rect r = v->convertRectToView(v->bounds(), root.get());
    const double x0 = std::max(r.minX(), area.minX()), x1 = std::min(r.maxX(), area.maxX());
    const double y0 = std::max(r.minY(), area.minY()), y1 = std::min(r.maxY(), area.maxY());
    if (x1 <= x0 || y1 <= y0)
      continue;  // no size, or off the screen
    const double w = x1 - x0, h = y1 - y0;
    // A scroll view is numbered for its drags wherever a finger lands on
    // it; the others only where a tap is theirs.
    const bool scroll = candidates[i].element.kind == ScreenElement::Kind::Scroll;
    std::optional<ui::Point> at;
    std::optional<ui::Point> inside;
    const ui::Point middle{x0 + w / 2, y0 + h / 2};
    if (const int got = reach(*v, middle); got == 2)
      at = middle;
    else if (got == 1)
      inside = middle;
    // Partly covered: a grid of touches some 5 points apart (at most 40 x 40)
    // finds a point that is still the candidate's.
    const int nx = static_cast<int>(std::clamp(std::ceil(w / 5), 1.0, 40.0));
    const int ny = static_cast<int>(std::clamp(std::ceil(h / 5), 1.0, 40.0));
    for (int yi = 0; yi < ny && !at; ++yi) {
      for (int xi = 0; xi < nx && !at; ++xi) {
        const ui::Point p{x0 + (xi + 0.5) * w / nx, y0 + (yi + 0.5) * h / ny};
        if (const int got = reach(*v, p); got == 2)
          at = p;
        else if (got == 1 && !inside)
          inside = p;
      }
    }
    if (!at && scroll)
      at = inside;
    if (!at)
      continue;  // out of reach: no number
    elements_.push_back(candidates[i].element);
    elements_.back().at = *at;
    marks[candidates[i].line] = " #" + std::to_string(elements_.size());
  }
}

namespace {

// The trees a print shows: the key window's, then popovers' (tablets show
// their screen beside the window's tree), then alerts and sheets.
std::vector<std::shared_ptr<ui::View>> shownRoots() {
  std::vector<std::shared_ptr<ui::View>> roots;
  if (auto w = ui::Application::shared().keyWindow())
    roots.push_back(w);
  for (const auto& popover : ui::PopoverController::visiblePopovers())
    if (const auto& content = popover->contentViewController())
      roots.push_back(content->view());
  auto alerts = ui::testing::visibleAlerts();
  roots.insert(roots.end(), alerts.begin(), alerts.end());
  return roots;
}

}  // namespace

bool ScreenPrinter::shows(const ui::View& v) {
  for (const auto& root : shownRoots())
    if (root.get() == &v || v.isDescendantOfView(root.get()))
      return true;
  return false;
}

std::string ScreenPrinter::print() {
  ui::layoutPass();  // the screen as the platform would draw it
  elements_.clear();
  pageLines_.clear();
  std::string out;
  const std::vector<std::shared_ptr<ui::View>> roots = shownRoots();
  if (!ui::Application::shared().keyWindow())
    out += "no screen yet\n";
  auto alerts = ui::testing::visibleAlerts();

  for (const auto& root : roots) {
    const std::string text = ui::describe(root);
    const size_t before = elements_.size();
    pageLines_.clear();
    disabledLines_.clear();
    size_t count = 0;
    std::vector<Candidate> candidates;
    collect(root, count, candidates);
    std::vector<std::string> marks(count);
    // Under an alert or sheet, the window's elements are out of reach.
    const bool blocked = root == roots.front() && !alerts.empty() &&
                         std::dynamic_pointer_cast<ui::Window>(root) != nullptr;
    number(root, blocked, candidates, marks);
    auto lines = splitLines(text);
    if (lines.size() != marks.size()) {
      // The dump and the walk disagree (a view's text spans lines): show the
      // dump as it is and name the numbered views below it instead.
      for (const auto& line : lines)
        out += cutLongTexts(line) + "\n";
      for (size_t i = before; i < elements_.size(); ++i) {
        auto v = elements_[i].view.lock();
        out += "#" + std::to_string(i + 1) + " " + (v ? v->className() : std::string("?")) +
               (v ? v->describeDetails() : std::string()) + "\n";
      }
      continue;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      out += cutLongTexts(lines[i]) + (disabledLines_.count(i) ? " disabled" : "") + marks[i] + "\n";
      auto page = pageLines_.find(i);
      if (page == pageLines_.end())
        continue;
      const std::string indent(lines[i].find_first_not_of(' ') + 2, ' ');
      for (const auto& line : page->second)
        out += indent + cutLongTexts(line) + "\n";
    }
  }

  // Page audio the user hears.
  if (auto player = QDPlayer::existingPlayer();
      player && player->audioShort && player->audioShort->isPlaying()) {
    out += "page audio playing " + ui::internal::quote(player->url.value_or("")) + "\n";
  }

  // What floats over every screen: the status pop-up and the keyboard.
  if (ui::StatusHUD::isVisible()) {
    const auto kind = ui::StatusHUD::kind();
    out += std::string("[pop-up] ") + statusKindName(kind);
    if (kind == ui::StatusHUD::Kind::Progress)
      out += " " + std::to_string(static_cast<int>(ui::StatusHUD::progress() * 100)) + "%";
    if (!ui::StatusHUD::status().empty())
      out += " " + ui::internal::quote(ui::StatusHUD::status());
    out += "\n";
  }
  if (const auto keyboard = ui::Keyboard::frame()) {
    std::string field;
    const auto* editing = dynamic_cast<const ui::View*>(ui::Responder::currentFirstResponder());
    for (size_t i = 0; editing && i < elements_.size(); ++i) {
      if (elements_[i].view.lock().get() == editing)
        field = " (typing into #" + std::to_string(i + 1) + ")";
    }
    auto n = ui::TextMeasurer::formatNumber;
    out += "[keyboard] up" + field + " over (" + n(keyboard->x()) + "," + n(keyboard->y()) + "," +
           n(keyboard->width()) + "," + n(keyboard->height()) + ")\n";
  }

  // Tabs of the tab bar in view, while a finger reaches them.
  if (auto tabs = visibleTabBarController();
      tabs && tabBarReach(*tabs) == TabBarReach::Reachable) {
    auto bar = tabs->tabBar();
    const auto& items = bar->items();
    for (size_t i = 0; i < items.size(); ++i) {
      ScreenElement e;
      e.kind = ScreenElement::Kind::Tab;
      e.view = bar;
      e.index = static_cast<int64_t>(i);
      e.tabs = tabs;
      elements_.push_back(e);
      out += "#" + std::to_string(elements_.size()) + " tab " + std::to_string(i) + " " +
             ui::internal::quote(items[i] ? items[i]->title : "") +
             (static_cast<int64_t>(i) == tabs->selectedIndex() ? " (selected)" : "") + "\n";
    }
  }

  // The edit menu's items (a long press shows them), while no alert is over it.
  const auto& menu = ui::MenuController::shared();
  if (menu.isMenuVisible() && alerts.empty()) {
    if (auto window = ui::Application::shared().keyWindow()) {
      for (size_t i = 0; i < menu.menuItems.size(); ++i) {
        ScreenElement e;
        e.kind = ScreenElement::Kind::MenuItem;
        e.view = window;
        e.index = static_cast<int64_t>(i);
        elements_.push_back(e);
        out += "#" + std::to_string(elements_.size()) + " menu item " +
               ui::internal::quote(menu.menuItems[i].title) + "\n";
      }
    }
  }

  // Buttons of the newest alert or sheet: only that one takes clicks.
  if (!alerts.empty()) {
    std::vector<std::string> titles;
    if (auto a = std::dynamic_pointer_cast<ui::AlertView>(alerts.back()))
      titles = a->buttonTitles();
    else if (auto s = std::dynamic_pointer_cast<ui::ActionSheet>(alerts.back()))
      titles = s->buttonTitles();
    for (size_t i = 0; i < titles.size(); ++i) {
      ScreenElement e;
      e.kind = ScreenElement::Kind::AlertButton;
      e.view = alerts.back();
      e.index = static_cast<int64_t>(i);
      elements_.push_back(e);
      out += "#" + std::to_string(elements_.size()) + " alert button " + std::to_string(i) + " " +
             ui::internal::quote(titles[i]) + "\n";
    }
  }
  return out;
}

}  // namespace runner
