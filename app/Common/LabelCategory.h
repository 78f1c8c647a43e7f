#pragma once
// Label helpers: a text's size in the system font within limits, and a label
// filled from an HTML fragment with a style.

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/Geometry.h"

namespace ui {
class Label;
}

namespace app::label {

ui::Size autoLabelCGSize(const std::string& text,
                         int64_t fontSize,
                         int64_t maxWith,
                         int64_t maxHeight);

// The style text for "fontSize" (scaled x 15 / 28, six decimals), "color"
// and "weight": "font-size:15.000000px;color:#565c6f;font-weight:normal;".
std::string styleText(const ns::Value& style);
// The document set on the label: the text, read as HTML, inside a div whose
// quoted, escaped style attribute holds styleText.
std::string htmlDocument(const std::string& text, const ns::Value& style);
// Sets the label's attributed text from htmlDocument; a text that is not a
// legal string (nil, "", "(null)", "<null>") leaves the label unchanged.
void parseHtml(ui::Label& label, const ns::Value& text, const ns::Value& style);

}  // namespace app::label
