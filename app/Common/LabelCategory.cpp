/*
 * Measures text in the system font, and turns a text and a style dictionary into HTML that a label
 * can show. For the second job parseHtml asks htmlDocument for a div around the text; styleText
 * builds the CSS of that div and escapeHTML makes it fit inside a quoted attribute. No state is
 * kept between calls.
 */
#include "app/Common/LabelCategory.h"

#include <cmath>
#include <cstdio>

#include "kit/Additions/StringAdditions.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasurer.h"

namespace app::label {

namespace {
// Works through the input once, character by character, so the ampersand of an entity just written
// is not escaped again: a<b becomes a&lt;b.
std::string escapeHTML(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The "%@" text of a style value (numbers and strings).
std::string textOf(const ns::Value& v) {
  // Any other type gives an empty text, which styleText then leaves out.
  if (v.isString())
    return v.string();
  if (v.isNumber())
    return v.stringValue();
  return "";
}
}  // namespace

ui::Size autoLabelCGSize(const std::string& text,
                         int64_t fontSize,
                         int64_t maxWith,
                         int64_t maxHeight) {
  auto r = ui::TextMeasurer::boundingRect(
      text, ui::Font::systemFontOfSize(static_cast<double>(fontSize)),
      {static_cast<double>(maxWith), static_cast<double>(maxHeight)});
  return r.size;
}

std::string styleText(const ns::Value& style) {
  std::string out;
  const ns::Value& size = style["fontSize"];
  if (!size.isNilOrNull()) {
    // A size of 28 comes out as 15 px. atof reads a string that does not start with a number as 0,
    // and a font-size of 0 is still written.
    double fs = size.isString() ? std::atof(size.string().c_str()) : size.doubleValue();
    char buf[64];
    std::snprintf(buf, sizeof buf, "font-size:%fpx;", fs * 15.0 / 28.0);
    out += buf;
  }
  std::string color = textOf(style["color"]);
  // The colour comes without its #, which is added here.
  if (ov::str::isLegalString(ns::Value(color)))
    out += "color:#" + color + ";";
  std::string weight = textOf(style["weight"]);
  if (ov::str::isLegalString(ns::Value(weight)))
    out += "font-weight:" + weight + ";";
  return out;
}

std::string htmlDocument(const std::string& text, const ns::Value& style) {
  // The text is the notice's own markup; only the style attribute, built
  // from the caller's dictionary, is quoted and escaped.
  return "<div style=\"" + escapeHTML(styleText(style)) + "\">" + text + "</div>";
}

void parseHtml(ui::Label& label, const ns::Value& text, const ns::Value& style) {
  if (!ov::str::isLegalString(text))
    return;
  label.setAttributedText(ui::AttributedString::fromHTML(htmlDocument(text.string(), style)));
}

}  // namespace app::label
