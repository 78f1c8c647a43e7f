/*
 * Looks up title attributes by exact state, with no fallback to the normal state.
 */
#include "platform/uikit/TabBarItem.h"

namespace ui {

std::optional<TextAttributes> TabBarItem::titleTextAttributes(unsigned state) const {
  auto it = attributes_.find(state);
  if (it == attributes_.end())
    return std::nullopt;
  return it->second;
}

}  // namespace ui
