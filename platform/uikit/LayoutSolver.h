#pragma once
// Turns the layout constraint records of a view tree into frames.
//
// The solver works per axis, horizontal first. Each view has two unknowns
// per axis (its two edges, in the coordinates of the root's superview);
// sizes and centres are differences and means of them. What it honours, in
// this order:
//   1. required records (priority 1000) that are equalities, and the frames
//      of views that translate their autoresizing mask (they keep them);
//   2. required inequalities (at most / at least): each one found broken is
//      made an equality, most broken first, and the axis is solved again;
//   3. records of lower priority, highest first, each kept when it agrees
//      with everything before it; with them, at priority 750, the natural
//      size of labels (one-line width; height wrapped at the solved width)
//      and of image views with an image;
//   4. the view's current origin, then its current size, for whatever is
//      still open.
// A record that contradicts required ones before it is left out and
// reported as a conflict together with the records it contradicts; the
// solver never throws and stops after a bounded number of passes. Records
// between the two axes (width = height) are applied on the vertical pass,
// with the solved widths. Baselines and margins are not supported.

#include <memory>
#include <vector>

namespace ui {

class View;
class LayoutConstraint;

struct LayoutConflict {
  // The record left out (last) and the required records it contradicts.
  std::vector<std::shared_ptr<LayoutConstraint>> constraints;
};

struct LayoutResult {
  std::vector<LayoutConflict> conflicts;
  bool ok() const { return conflicts.empty(); }
};

class LayoutSolver {
 public:
  // Solves the records held by `root` and its subviews, and sets the frames
  // of the views in that tree that do not translate their autoresizing
  // mask (the root included). Records may refer to the root's ancestors,
  // which count as fixed; records naming views outside the tree and its
  // ancestors, or views that are gone, are skipped.
  static LayoutResult layout(View& root);
};

}  // namespace ui
