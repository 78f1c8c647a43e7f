#pragma once
// Bookkeeping shared by table and collection views: pools of reusable views,
// the cells on screen by index path, section headers and footers, selections.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/IndexPath.h"

namespace ui::internal {

// The view last put back under `reuseId`, prepared for reuse; null when the
// pool has none.
template <class V>
std::shared_ptr<V> takeFromPool(std::map<std::string, std::vector<std::shared_ptr<V>>>& pool,
                                const std::string& reuseId) {
  auto it = pool.find(reuseId);
  if (it == pool.end() || it->second.empty())
    return nullptr;
  auto v = it->second.back();
  it->second.pop_back();
  v->prepareForReuse();
  return v;
}

template <class Cell>
using VisibleCells = std::map<IndexPath, std::shared_ptr<Cell>>;

template <class Cell>
std::shared_ptr<Cell> visibleCellAt(const VisibleCells<Cell>& visible, const IndexPath& ip) {
  auto it = visible.find(ip);
  return it == visible.end() ? nullptr : it->second;
}

template <class Cell>
std::vector<std::shared_ptr<Cell>> visibleCellList(const VisibleCells<Cell>& visible) {
  std::vector<std::shared_ptr<Cell>> out;
  for (const auto& [ip, c] : visible)
    out.push_back(c);
  return out;
}

template <class Cell>
std::vector<IndexPath> visibleIndexPaths(const VisibleCells<Cell>& visible) {
  std::vector<IndexPath> out;
  for (const auto& [ip, c] : visible)
    out.push_back(ip);
  return out;
}

template <class Cell>
std::optional<IndexPath> visibleIndexPathOf(const VisibleCells<Cell>& visible, const Cell* cell) {
  for (const auto& [ip, c] : visible) {
    if (c.get() == cell)
      return ip;
  }
  return std::nullopt;
}

// Takes every section header or footer off screen and forgets it.
template <class V>
void removeSectionViews(std::map<int64_t, std::shared_ptr<V>>& views) {
  for (auto& [s, v] : views)
    v->removeFromSuperview();
  views.clear();
}

// Drops selections past the end of the data: `sections` sections, and
// `countIn(section)` rows or items in each.
template <class CountIn>
void dropMissingSelections(std::set<IndexPath>& selected, int64_t sections, CountIn countIn) {
  for (auto it = selected.begin(); it != selected.end();) {
    if (it->section >= sections || it->row >= countIn(it->section))
      it = selected.erase(it);
    else
      ++it;
  }
}

// The index path of the cell of `container` a touch is on: the cell among
// `visible` that holds the touched view, when the touch's point lies in it.
template <class Cell, class Touch>
std::optional<IndexPath> touchedCell(const VisibleCells<Cell>& visible, const Touch& touch) {
  for (auto* v = touch.view; v; v = v->superviewPtr()) {
    for (const auto& [ip, cell] : visible) {
      if (cell.get() == v)
        return cell->pointInside(touch.locationInView(cell.get())) ? std::optional<IndexPath>(ip)
                                                                   : std::nullopt;
    }
  }
  return std::nullopt;
}

// A finger's row or item: the cell the first of `touches` went down on (a
// touch beginning), and on lifting the one it went down on when it is lifted
// on that same cell, else none; `touched` holds it in between.
template <class Cell, class Touch>
void touchDownOnCell(std::optional<IndexPath>& touched, const VisibleCells<Cell>& visible,
                     const std::vector<Touch>& touches) {
  touched = touches.empty() ? std::nullopt : touchedCell(visible, touches.front());
}
template <class Cell, class Touch>
std::optional<IndexPath> liftedOnTouchedCell(std::optional<IndexPath>& touched,
                                             const VisibleCells<Cell>& visible,
                                             const std::vector<Touch>& touches) {
  const auto began = std::exchange(touched, std::nullopt);
  if (!began || touches.empty() || touchedCell(visible, touches.front()) != began)
    return std::nullopt;
  return began;
}

}  // namespace ui::internal
