#pragma once
// ui::describe: an indented text dump of the visible view tree. One line per
// view: class name, frame "(x,y,w,h)", "tag=N" when non-zero, then what the
// view shows (texts, image names, enabled/selected state). Hidden and fully
// transparent views are left out with their subviews, as are the internal
// parts of a view (a button's title label). Two spaces per level.

#include <memory>
#include <string>

namespace ui {

class View;

std::string describe(const View& view);
std::string describe(const std::shared_ptr<View>& view);

}  // namespace ui
