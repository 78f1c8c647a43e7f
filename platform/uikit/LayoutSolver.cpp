#include "platform/uikit/LayoutSolver.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/View.h"

namespace ui {

namespace {

constexpr double kCoefficientEps = 1e-9;
constexpr double kValueEps = 1e-6;
constexpr double kIntrinsicPriority = kLayoutPriorityDefaultHigh;

enum class Axis { X, Y };

std::optional<Axis> axisOf(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Right:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::Width:
    case LayoutAttribute::CenterX:
      return Axis::X;
    case LayoutAttribute::Top:
    case LayoutAttribute::Bottom:
    case LayoutAttribute::Height:
    case LayoutAttribute::CenterY:
      return Axis::Y;
    case LayoutAttribute::NotAnAttribute:
      break;
  }
  return std::nullopt;
}

// Weights of the two edges (min, max) in an attribute.
std::pair<double, double> edgeWeights(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
    case LayoutAttribute::Top:
      return {1, 0};
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
    case LayoutAttribute::Bottom:
      return {0, 1};
    case LayoutAttribute::Width:
    case LayoutAttribute::Height:
      return {-1, 1};
    case LayoutAttribute::CenterX:
    case LayoutAttribute::CenterY:
      return {0.5, 0.5};
    case LayoutAttribute::NotAnAttribute:
      break;
  }
  return {0, 0};
}

// A linear expression over the edge unknowns of one axis plus a constant.
struct Expr {
  std::vector<double> a;
  double k = 0;
};

// Equations Σ a·v = b kept in reduced row-echelon form: each row has a
// pivot unknown with coefficient 1 that no other row mentions. Every row
// remembers the sources it was built from, so a contradiction can name them.
class System {
 public:
  explicit System(size_t n) : n_(n) {}

  // Adds the equation; false (and the system unchanged) when it contradicts
  // the rows, with the sources involved in `why`. A redundant equation
  // counts as added.
  bool add(std::vector<double> a, double b, int source, std::set<int>* why) {
    std::set<int> prov{source};
    for (const auto& row : rows_) {
      const double f = a[row.pivot];
      if (std::fabs(f) <= kCoefficientEps)
        continue;
      for (size_t j = 0; j < n_; ++j)
        a[j] -= f * row.a[j];
      b -= f * row.b;
      prov.insert(row.prov.begin(), row.prov.end());
    }
    size_t q = 0;
    for (size_t j = 1; j < n_; ++j)
      if (std::fabs(a[j]) > std::fabs(a[q]))
        q = j;
    if (n_ == 0 || std::fabs(a[q]) <= kCoefficientEps) {
      if (std::fabs(b) <= kValueEps)
        return true;
      if (why)
        *why = std::move(prov);
      return false;
    }
    const double p = a[q];
    for (auto& x : a)
      x /= p;
    b /= p;
    for (auto& row : rows_) {
      const double f = row.a[q];
      if (std::fabs(f) <= kCoefficientEps)
        continue;
      for (size_t j = 0; j < n_; ++j)
        row.a[j] -= f * a[j];
      row.b -= f * b;
      row.prov.insert(prov.begin(), prov.end());
    }
    rows_.push_back({std::move(a), b, q, std::move(prov)});
    return true;
  }

  // Unknowns without a row of their own are 0.
  std::vector<double> values() const {
    std::vector<double> v(n_, 0);
    for (const auto& row : rows_)
      v[row.pivot] = row.b;
    return v;
  }

 private:
  struct Row {
    std::vector<double> a;
    double b;
    size_t pivot;
    std::set<int> prov;
  };
  size_t n_;
  std::vector<Row> rows_;
};

struct Equation {
  Expr e;  // e = 0, e <= 0 or e >= 0
  LayoutRelation relation = LayoutRelation::Equal;
  double priority = kLayoutPriorityRequired;
  int source = -1;  // index into the record list, -1 for implicit equations
};

class Solver {
 public:
  explicit Solver(View& root) : root_(root) {
    collect(&root_, -1);
    // The root's ancestors are fixed, in the coordinates of the root's superview.
    if (View* sup = root_.superviewPtr()) {
      for (View* a = sup; a; a = a->superviewPtr())
        fixed_[a] = a->convertRectToView(a->bounds(), sup);
    }
    for (View* v : nodes_)
      for (const auto& c : v->constraints())
        records_.push_back(c);
  }

  LayoutResult run() {
    LayoutResult result;
    const std::vector<double> xs = solveAxis(Axis::X, nullptr, result);
    const std::vector<double> ys = solveAxis(Axis::Y, &xs, result);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      View* v = nodes_[i];
      if (v->translatesAutoresizingMaskIntoConstraints())
        continue;
      double x = xs[2 * i], y = ys[2 * i];
      if (parent_[i] >= 0) {
        const size_t p = static_cast<size_t>(parent_[i]);
        x += nodes_[p]->bounds().origin.x - xs[2 * p];
        y += nodes_[p]->bounds().origin.y - ys[2 * p];
      }
      v->setFrame(Rect(x, y, xs[2 * i + 1] - xs[2 * i], ys[2 * i + 1] - ys[2 * i]));
    }
    return result;
  }

 private:
  void collect(View* v, int parent) {
    index_[v] = nodes_.size();
    nodes_.push_back(v);
    parent_.push_back(parent);
    const int me = static_cast<int>(nodes_.size() - 1);
    for (const auto& s : v->subviews())
      collect(s.get(), me);
  }

  size_t unknowns() const { return 2 * nodes_.size(); }

  // Adds scale × (item.attribute) to e; false when the item is unknown or
  // the attribute belongs to the other axis and no solved values are given.
  bool addTerm(Expr& e,
               View* item,
               LayoutAttribute attr,
               double scale,
               Axis pass,
               const std::vector<double>* xs) const {
    const auto ax = axisOf(attr);
    if (!ax)
      return false;
    const auto [wMin, wMax] = edgeWeights(attr);
    if (const auto it = index_.find(item); it != index_.end()) {
      const size_t i = it->second;
      if (*ax == pass) {
        e.a[2 * i] += scale * wMin;
        e.a[2 * i + 1] += scale * wMax;
        return true;
      }
      if (!xs || *ax != Axis::X)
        return false;
      e.k += scale * (wMin * (*xs)[2 * i] + wMax * (*xs)[2 * i + 1]);
      return true;
    }
    if (const auto it = fixed_.find(item); it != fixed_.end()) {
      const Rect& r = it->second;
      const bool x = *ax == Axis::X;
      e.k += scale * (wMin * (x ? r.minX() : r.minY()) + wMax * (x ? r.maxX() : r.maxY()));
      return true;
    }
    return false;
  }

  // The record as an equation of this axis, nothing when it belongs to the
  // other pass or cannot be read.
  std::optional<Equation> equationFor(int source, Axis pass, const std::vector<double>* xs) const {
    const auto& c = records_[static_cast<size_t>(source)];
    if (!c->itemsAlive())
      return std::nullopt;
    const auto a1 = axisOf(c->firstAttribute());
    if (!a1 || !c->firstItem())
      return std::nullopt;
    const bool hasSecond =
        c->secondItem() && c->secondAttribute() != LayoutAttribute::NotAnAttribute;
    const auto a2 = hasSecond ? axisOf(c->secondAttribute()) : a1;
    // Same-axis records on their axis; mixed ones on the vertical pass.
    const Axis home = (*a1 == *a2) ? *a1 : Axis::Y;
    if (home != pass)
      return std::nullopt;
    Equation eq;
    eq.e.a.assign(unknowns(), 0);
    eq.relation = c->relation();
    eq.priority = c->priority();
    eq.source = source;
    if (!addTerm(eq.e, c->firstItem(), c->firstAttribute(), 1, pass, xs))
      return std::nullopt;
    if (hasSecond &&
        !addTerm(eq.e, c->secondItem(), c->secondAttribute(), -c->multiplier(), pass, xs))
      return std::nullopt;
    eq.e.k -= c->constant();
    return eq;
  }

  Expr edgeExpr(size_t i, double wMin, double wMax, double k) const {
    Expr e;
    e.a.assign(unknowns(), 0);
    e.a[2 * i] = wMin;
    e.a[2 * i + 1] = wMax;
    e.k = k;
    return e;
  }

  // min_i - min_parent = offset (the root: min = its frame origin).
  Expr originExpr(size_t i, Axis pass) const {
    const Rect f = nodes_[i]->frame();
    const double o = pass == Axis::X ? f.origin.x : f.origin.y;
    Expr e = edgeExpr(i, 1, 0, 0);
    if (parent_[i] < 0) {
      e.k = -o;
      return e;
    }
    const size_t p = static_cast<size_t>(parent_[i]);
    const Point bo = nodes_[p]->bounds().origin;
    e.a[2 * p] -= 1;
    e.k = -(o - (pass == Axis::X ? bo.x : bo.y));
    return e;
  }

  Expr sizeExpr(size_t i, double size) const { return edgeExpr(i, -1, 1, -size); }

  // The natural size of a label or image view on this axis.
  std::optional<double> intrinsic(size_t i, Axis pass, const std::vector<double>* xs) const {
    View* v = nodes_[i];
    if (const auto* label = dynamic_cast<const Label*>(v)) {
      if (pass == Axis::X)
        return TextMeasurer::sizeOfText(label->text(), label->font()).width;
      const double width = (*xs)[2 * i + 1] - (*xs)[2 * i];
      return label->sizeThatFits({std::max(width, 0.0), 0}).height;
    }
    if (const auto* image = dynamic_cast<const ImageView*>(v)) {
      if (!image->image())
        return std::nullopt;
      const Size s = image->sizeThatFits({});
      return pass == Axis::X ? s.width : s.height;
    }
    return std::nullopt;
  }

  // A stretchable image (one with cap insets, a bubble's background) is
  // meant to take whatever size its content needs: its natural size only
  // holds where no label or picture asks for more, as an image view's
  // content hugging gives way to a label's resistance on the phone.
  double intrinsicPriority(size_t i) const {
    if (const auto* image = dynamic_cast<const ImageView*>(nodes_[i])) {
      const EdgeInsets caps = image->image() ? image->image()->capInsets() : EdgeInsets{};
      if (caps.top > 0 || caps.left > 0 || caps.bottom > 0 || caps.right > 0)
        return kLayoutPriorityDefaultLow;
    }
    return kIntrinsicPriority;
  }

  static double violation(const Equation& eq, const std::vector<double>& v) {
    double value = eq.e.k;
    for (size_t j = 0; j < v.size(); ++j)
      value += eq.e.a[j] * v[j];
    if (eq.relation == LayoutRelation::LessThanOrEqual)
      return value;
    if (eq.relation == LayoutRelation::GreaterThanOrEqual)
      return -value;
    return std::fabs(value);
  }

  // Narrows the equations behind a contradiction to a set that still
  // contradicts but no longer does without any one of its members, and
  // reports the records among them (the one left out last).
  void report(size_t failed,
              const std::set<int>& why,
              const std::vector<Equation>& all,
              LayoutResult& result) {
    const int source = all[failed].source;
    if (source < 0 || !reported_.insert(source).second)
      return;
    std::vector<size_t> core(why.begin(), why.end());
    const auto contradicts = [&](const std::vector<size_t>& ids) {
      System s(unknowns());
      for (size_t id : ids)
        if (!s.add(all[id].e.a, -all[id].e.k, static_cast<int>(id), nullptr))
          return true;
      return false;
    };
    for (size_t i = 0; i < core.size();) {
      if (core[i] == failed) {
        ++i;
        continue;
      }
      std::vector<size_t> without = core;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      if (contradicts(without))
        core = std::move(without);
      else
        ++i;
    }
    LayoutConflict conflict;
    for (size_t id : core)
      if (id != failed && all[id].source >= 0)
        conflict.constraints.push_back(records_[static_cast<size_t>(all[id].source)]);
    conflict.constraints.push_back(records_[static_cast<size_t>(source)]);
    result.conflicts.push_back(std::move(conflict));
  }

  std::vector<double> solveAxis(Axis pass, const std::vector<double>* xs, LayoutResult& result) {
    const size_t n = unknowns();
    // Every equation of the axis, by id; the lists below hold ids.
    std::vector<Equation> all;
    std::vector<size_t> required, inequalities, soft, stays;
    const auto add = [&all](std::vector<size_t>& list, Equation eq) {
      list.push_back(all.size());
      all.push_back(std::move(eq));
    };
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const Rect f = nodes_[i]->frame();
      const double size = pass == Axis::X ? f.size.width : f.size.height;
      if (nodes_[i]->translatesAutoresizingMaskIntoConstraints()) {
        add(required, {originExpr(i, pass)});
        add(required, {sizeExpr(i, size)});
        continue;
      }
      if (const auto s = intrinsic(i, pass, xs))
        add(soft, {sizeExpr(i, *s), LayoutRelation::Equal, intrinsicPriority(i)});
      add(stays, {originExpr(i, pass), LayoutRelation::Equal, 0});
      add(stays, {sizeExpr(i, size), LayoutRelation::Equal, 0});
    }
    for (int s = 0; s < static_cast<int>(records_.size()); ++s) {
      auto eq = equationFor(s, pass, xs);
      if (!eq)
        continue;
      if (eq->relation != LayoutRelation::Equal)
        add(inequalities, std::move(*eq));
      else if (eq->priority >= kLayoutPriorityRequired)
        add(required, std::move(*eq));
      else
        add(soft, std::move(*eq));
    }

    std::set<size_t> broken;
    std::vector<size_t> active;
    std::vector<double> values(n, 0);
    // Each round makes at most one more inequality hold as an equality.
    for (size_t round = 0; round <= inequalities.size(); ++round) {
      System system(n);
      std::set<int> why;
      const auto addRequired = [&](size_t id) {
        if (broken.count(id))
          return;
        if (!system.add(all[id].e.a, -all[id].e.k, static_cast<int>(id), &why)) {
          broken.insert(id);
          report(id, why, all, result);
        }
      };
      for (size_t id : required)
        addRequired(id);
      std::vector<size_t> optional = soft;
      for (size_t id : active) {
        if (all[id].priority < kLayoutPriorityRequired)
          optional.push_back(id);
        else
          addRequired(id);
      }
      std::stable_sort(optional.begin(), optional.end(),
                       [&all](size_t a, size_t b) { return all[a].priority > all[b].priority; });
      for (size_t id : optional)
        system.add(all[id].e.a, -all[id].e.k, static_cast<int>(id), nullptr);
      for (size_t id : stays)
        system.add(all[id].e.a, -all[id].e.k, static_cast<int>(id), nullptr);
      values = system.values();

      std::optional<size_t> worst;
      double worstBy = kValueEps;
      for (size_t id : inequalities) {
        if (broken.count(id) || std::find(active.begin(), active.end(), id) != active.end())
          continue;
        const double by = violation(all[id], values);
        if (by > worstBy) {
          worstBy = by;
          worst = id;
        }
      }
      if (!worst)
        break;
      active.push_back(*worst);
    }
    return values;
  }

  View& root_;
  std::vector<View*> nodes_;
  std::vector<int> parent_;
  std::unordered_map<const View*, size_t> index_;
  std::map<const View*, Rect> fixed_;
  std::vector<std::shared_ptr<LayoutConstraint>> records_;
  std::set<int> reported_;
};

}  // namespace

LayoutResult LayoutSolver::layout(View& root) {
  return Solver(root).run();
}

}  // namespace ui
