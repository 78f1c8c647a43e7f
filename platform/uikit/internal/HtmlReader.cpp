#include "platform/uikit/internal/HtmlReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "platform/foundation/Utf16.h"

namespace ui::internal {
namespace {

// ASCII case and classes: tag and attribute names are ASCII, and other bytes
// are never letters (as in the C locale), without a call per byte.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = asciiLower(c);
  return out;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A referenced character; NUL, surrogates and values past U+10FFFF become U+FFFD.
void appendReferenced(std::string& out, uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    cp = 0xFFFD;
  ns::appendUtf8(out, static_cast<char32_t>(cp));
}

// Character references: the common named ones and numeric ones. Anything
// else stays as written. A reference is at most 12 bytes from its "&" to its
// ";", so only that far is looked at.
void appendDecoded(std::string& out, std::string_view s) {
  static const std::map<std::string_view, uint32_t> kNamed = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  constexpr size_t kLongest = 12;
  if (s.find('&') == std::string_view::npos) {
    out.append(s);
    return;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t found = s.substr(i + 1, kLongest).find(';');
    if (found == std::string_view::npos) {
      out += '&';
      continue;
    }
    const size_t semi = i + 1 + found;
    std::string_view name = s.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == '#') {
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      std::string digits(name.substr(hex ? 2 : 1));
      char* end = nullptr;
      unsigned long cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (digits.empty() || *end != '\0') {
        out += '&';
        continue;
      }
      appendReferenced(out, static_cast<uint32_t>(std::min(cp, 0x110000UL)));
      i = semi;
      continue;
    }
    auto it = kNamed.find(name);
    if (it == kNamed.end()) {
      out += '&';
      continue;
    }
    appendReferenced(out, it->second);
    i = semi;
  }
}

std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendDecoded(out, s);
  return out;
}

// Whether `tag` is one of `names`, which are sorted.
template <size_t N>
bool isOneOf(std::string_view tag, const std::array<std::string_view, N>& names) {
  // Names are a few bytes: compared inline rather than through memcmp.
  auto less = [](std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i])
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  };
  return std::binary_search(names.begin(), names.end(), tag, less);
}

bool isVoidElement(std::string_view tag) {
  static constexpr std::array<std::string_view, 14> kVoid = {
      "area",  "base", "br",   "col",   "embed",  "hr",    "img",
      "input", "link", "meta", "param", "source", "track", "wbr"};
  static_assert(std::is_sorted(kVoid.begin(), kVoid.end()));
  return isOneOf(tag, kVoid);
}

// The elements that start and end a line of the text a reader sees.
bool isBlockElement(std::string_view tag) {
  static constexpr std::array<std::string_view, 32> kBlocks = {
      "article", "aside", "blockquote", "body",   "br",      "caption", "dd", "div",
      "dl",      "dt",    "figure",     "footer", "form",    "h1",      "h2", "h3",
      "h4",      "h5",    "h6",         "header", "hr",      "html",    "li", "main",
      "nav",     "ol",    "p",          "pre",    "section", "table",   "tr", "ul"};
  static_assert(std::is_sorted(kBlocks.begin(), kBlocks.end()));
  return isOneOf(tag, kBlocks);
}

// Where `needle` (lower case, not empty) starts in `hay` from `from` on,
// ASCII case ignored.
size_t findNoCase(std::string_view hay, std::string_view needle, size_t from) {
  const char first = needle[0];
  const char firstUpper =
      first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    if ((hay[i] == first || hay[i] == firstUpper) && startsWithNoCase(hay.substr(i), needle))
      return i;
  }
  return std::string_view::npos;
}

bool isScriptType(const std::optional<std::string>& type) {
  if (!type || type->empty())
    return true;
  std::string t = lower(collapseBlanks(*type));
  return t == "text/javascript" || t == "application/javascript" || t == "module" ||
         t == "text/ecmascript" || t == "application/x-javascript";
}

// The page as a browser reads it: its bytes decoded first, each maximal part
// of a broken UTF-8 sequence one U+FFFD (ns::toValidUtf8). Valid pages, the
// usual ones, are read where they are, without a copy.
struct ValidText {
  explicit ValidText(std::string_view page) : text(page) {
    if (!ns::isValidUtf8(page)) {
      repaired = ns::toValidUtf8(page);
      text = repaired;
    }
  }
  ValidText(const ValidText&) = delete;
  ValidText& operator=(const ValidText&) = delete;
  std::string repaired;
  std::string_view text;
};

// Builds the page: the text is appended once, open elements mark where
// theirs begins and ends.
struct PageBuilder {
  HtmlPage page;
  std::vector<size_t> open;  // indices of open elements, innermost last
  // How many open elements have each name, so that an end tag that matches
  // none is passed over without walking the open elements.
  std::unordered_map<std::string, size_t> openNamed;
  size_t units = 0;  // UTF-16 units of page.text

  // Appends decoded text (valid UTF-8: the page was made valid before it was
  // read, and references decode to valid characters).
  void append(std::string_view s) {
    page.text.append(s);
    units += ns::utf16Length(s);
  }
  void addText(std::string_view raw) {
    if (!open.empty() && !raw.empty())
      append(decodeEntities(raw));
  }
  void begin(HtmlElement& el) const {
    el.textBegin = el.textEnd = page.text.size();
    el.unitBegin = el.unitEnd = units;
  }
  void end(HtmlElement& el) const {
    el.textEnd = page.text.size();
    el.unitEnd = units;
  }
  void openElement(size_t index) {
    open.push_back(index);
    ++openNamed[page.elements[index].tag];
  }
  // Closes the innermost open element named `name` and those inside it.
  // The walk stops at the first match, and what it walks is closed, so the
  // end tags of a page walk each element at most once.
  void close(const std::string& name) {
    const auto named = openNamed.find(name);
    if (named == openNamed.end() || named->second == 0)
      return;
    size_t k = open.size();
    while (k-- > 0) {
      HtmlElement& el = page.elements[open[k]];
      end(el);
      --openNamed[el.tag];
      if (el.tag == name)
        break;
    }
    open.resize(k);
  }
};

}  // namespace

std::optional<std::string> HtmlElement::attr(std::string_view name) const {
  for (const auto& [k, v] : attrs) {
    if (k == name)
      return v;
  }
  return std::nullopt;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (asciiLower(s[i]) != prefix[i])
      return false;
  }
  return true;
}

std::string collapseBlanks(std::string_view s) {
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (isSpace(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank)
      out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::vector<std::string> visibleLines(std::string_view page) {
  const ValidText valid(page);
  const std::string_view html = valid.text;
  auto isRaw = [](const std::string& tag) {
    return tag == "script" || tag == "style" || tag == "title";
  };
  std::vector<std::string> lines;
  std::string current;
  auto breakLine = [&] {
    std::string line = collapseBlanks(current);
    if (!line.empty())
      lines.push_back(std::move(line));
    current.clear();
  };
  // The element not shown that is being passed over (the head, a hidden
  // element...): its name, and how many elements of that name are open
  // inside it and itself. Every tag is read once, whatever is skipped.
  std::string skipName;
  size_t skipDepth = 0;
  bool skipHidden = false;
  const size_t n = html.size();
  size_t i = 0;
  while (i < n) {
    const size_t lt = html.find('<', i);
    if (skipDepth == 0)
      appendDecoded(current, html.substr(i, (lt == std::string_view::npos ? n : lt) - i));
    if (lt == std::string_view::npos)
      break;
    if (html.compare(lt, 4, "<!--") == 0) {
      const size_t e = html.find("-->", lt + 4);
      i = e == std::string_view::npos ? n : e + 3;
      continue;
    }
    const bool closing = lt + 1 < n && html[lt + 1] == '/';
    size_t j = lt + (closing ? 2 : 1);
    const size_t nameStart = j;
    while (j < n && (isAsciiAlnum(html[j]) || html[j] == '-'))
      ++j;
    if (j == nameStart && !(lt + 1 < n && (html[lt + 1] == '!' || html[lt + 1] == '?'))) {
      if (skipDepth == 0)
        current += '<';  // a lone "<" is text
      i = lt + 1;
      continue;
    }
    const size_t gt = html.find('>', j);
    const size_t end = gt == std::string_view::npos ? n : gt + 1;
    const std::string name = lower(html.substr(nameStart, j - nameStart));
    i = end;
    if (name.empty())
      continue;  // <!doctype>, <?...?>
    // Raw text (a script's, a style's) holds no tags: it runs to its end tag.
    auto skipRaw = [&] {
      const size_t close = findNoCase(html, "</" + name, i);
      const size_t closeEnd = close == std::string_view::npos ? close : html.find('>', close);
      i = closeEnd == std::string_view::npos ? n : closeEnd + 1;
    };
    if (skipDepth > 0) {
      if (name == skipName) {
        if (closing) {
          if (--skipDepth == 0 && skipHidden)
            breakLine();
        } else {
          ++skipDepth;
        }
      } else if (!closing && isRaw(name)) {
        skipRaw();
      }
      continue;
    }
    if (isBlockElement(name))
      breakLine();
    if (closing)
      continue;
    const std::string_view attrs = html.substr(j, end - j);
    auto has = [&](std::string_view what) {
      return findNoCase(attrs, what, 0) != std::string_view::npos;
    };
    const bool hidden = has(" hidden") || has("display:none") || has("display: none");
    if (isRaw(name)) {
      skipRaw();
      if (hidden)
        breakLine();
    } else if (name == "head" || name == "template" || name == "noscript" ||
               (hidden && !isVoidElement(name) && !has("/>"))) {
      // Passed over up to its end tag (same-named elements may nest inside).
      skipName = name;
      skipDepth = 1;
      skipHidden = hidden;
    }
  }
  breakLine();
  return lines;
}

HtmlPage readHtml(std::string_view page) {
  const ValidText valid(page);
  const std::string_view html = valid.text;
  PageBuilder b;
  HtmlPage& p = b.page;
  bool haveTitle = false;
  const size_t n = html.size();
  size_t i = 0;
  while (i < n) {
    size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      b.addText(html.substr(i));
      break;
    }
    b.addText(html.substr(i, lt - i));
    if (html.compare(lt, 4, "<!--") == 0) {
      size_t e = html.find("-->", lt + 4);
      i = e == std::string_view::npos ? n : e + 3;
      continue;
    }
    if (lt + 1 < n && (html[lt + 1] == '!' || html[lt + 1] == '?')) {
      size_t e = html.find('>', lt);
      i = e == std::string_view::npos ? n : e + 1;
      continue;
    }
    bool closing = lt + 1 < n && html[lt + 1] == '/';
    size_t j = lt + (closing ? 2 : 1);
    size_t nameStart = j;
    while (j < n && (isAsciiAlnum(html[j]) || html[j] == '-' || html[j] == ':')) {
      ++j;
    }
    if (j == nameStart) {  // a lone "<" is text
      b.addText("<");
      i = lt + 1;
      continue;
    }
    std::string name = lower(html.substr(nameStart, j - nameStart));
    if (closing) {
      size_t e = html.find('>', j);
      i = e == std::string_view::npos ? n : e + 1;
      b.close(name);
      continue;
    }
    HtmlElement el;
    el.tag = name;
    bool selfClosing = false;
    while (j < n) {
      while (j < n && isSpace(html[j]))
        ++j;
      if (j >= n)
        break;
      if (html[j] == '>') {
        ++j;
        break;
      }
      if (html[j] == '/') {
        selfClosing = true;
        ++j;
        continue;
      }
      selfClosing = false;
      size_t an = j;
      while (j < n && !isSpace(html[j]) && html[j] != '=' && html[j] != '>' && html[j] != '/')
        ++j;
      std::string attrName = lower(html.substr(an, j - an));
      while (j < n && isSpace(html[j]))
        ++j;
      std::string_view value;
      if (j < n && html[j] == '=') {
        ++j;
        while (j < n && isSpace(html[j]))
          ++j;
        if (j < n && (html[j] == '"' || html[j] == '\'')) {
          char q = html[j++];
          size_t e = html.find(q, j);
          if (e == std::string_view::npos)
            e = n;
          value = html.substr(j, e - j);
          j = e < n ? e + 1 : n;
        } else {
          size_t s = j;
          while (j < n && !isSpace(html[j]) && html[j] != '>')
            ++j;
          value = html.substr(s, j - s);
        }
      }
      if (!attrName.empty())
        el.attrs.emplace_back(attrName, decodeEntities(value));
    }
    i = j;
    b.begin(el);
    if (name == "script" || name == "style" || name == "title" || name == "textarea") {
      size_t end = findNoCase(html, "</" + name, i);
      if (end == std::string_view::npos)
        end = n;
      std::string_view raw = html.substr(i, end - i);
      size_t close = end < n ? html.find('>', end) : std::string_view::npos;
      i = close == std::string_view::npos ? n : close + 1;
      if (name == "script") {
        if (!el.attr("src") && isScriptType(el.attr("type")))
          p.scripts.emplace_back(raw);
      } else if (name != "style") {
        b.append(decodeEntities(raw));
        b.end(el);
        if (name == "title" && !haveTitle) {
          p.title = collapseBlanks(p.textOf(el));
          haveTitle = true;
        }
      }
      p.elements.push_back(std::move(el));
      continue;
    }
    if (name == "body") {
      if (auto onload = el.attr("onload"))
        p.bodyOnload = *onload;
    }
    size_t index = p.elements.size();
    p.elements.push_back(std::move(el));
    if (!selfClosing && !isVoidElement(name) && b.open.size() < kMaxOpenElements)
      b.openElement(index);
  }
  // Elements never closed hold the text up to the page's end.
  for (size_t k : b.open)
    b.end(p.elements[k]);
  return std::move(b.page);
}

}  // namespace ui::internal
