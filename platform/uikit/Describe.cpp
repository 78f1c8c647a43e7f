/*
 * Builds the dump in one depth-first walk that appends to a single string, a parent's line before
 * those of its subviews.
 */
#include "platform/uikit/Describe.h"

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/View.h"

namespace ui {

namespace {
void dump(const View& v, int depth, std::string& out) {
  // A view's own alpha is tested, not its product with its ancestors': 0.1 inside 0.1 is still
  // listed.
  if (v.isHidden() || v.alpha() <= 0.01 || v.isInternal())
    return;
  auto n = TextMeasurer::formatNumber;
  Rect f = v.frame();
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += v.className() + " (" + n(f.x()) + "," + n(f.y()) + "," + n(f.width()) + "," +
         n(f.height()) + ")";
  if (v.tag() != 0)
    out += " tag=" + std::to_string(v.tag());
  out += v.describeDetails();
  out += '\n';
  for (const auto& s : v.subviews())
    dump(*s, depth + 1, out);
}
}  // namespace

std::string describe(const View& view) {
  std::string out;
  dump(view, 0, out);
  return out;
}

std::string describe(const std::shared_ptr<View>& view) {
  return view ? describe(*view) : std::string();
}

}  // namespace ui
