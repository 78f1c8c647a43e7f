#pragma once
// Layout constraints kept as records: "first.attribute relation
// multiplier x second.attribute + constant" (without a second item:
// "first.attribute relation constant"). A view holds the records added to
// it (View::addConstraint); LayoutSolver turns the records of a view tree
// into frames. The items are not owned: a record whose item is gone, or
// is not in the tree being solved, is skipped by the solver.

#include <memory>
#include <string>

namespace ui {

class View;

enum class LayoutAttribute {
  NotAnAttribute,
  Left,
  Right,
  Top,
  Bottom,
  Leading,   // = Left (texts run left to right)
  Trailing,  // = Right
  Width,
  Height,
  CenterX,
  CenterY,
};

enum class LayoutRelation { LessThanOrEqual, Equal, GreaterThanOrEqual };

// Priorities: required constraints must hold; lower ones hold when they can.
inline constexpr double kLayoutPriorityRequired = 1000;
inline constexpr double kLayoutPriorityDefaultHigh = 750;
inline constexpr double kLayoutPriorityDefaultLow = 250;

class LayoutConstraint {
 public:
  static std::shared_ptr<LayoutConstraint> constraintWithItem(View* item,
                                                              LayoutAttribute attribute,
                                                              LayoutRelation relatedBy,
                                                              View* toItem,
                                                              LayoutAttribute toAttribute,
                                                              double multiplier,
                                                              double constant);
  // Shorthand for "item.attribute = toItem.toAttribute + constant" and
  // "item.attribute = constant" (sizes).
  static std::shared_ptr<LayoutConstraint> equal(View* item,
                                                 LayoutAttribute attribute,
                                                 View* toItem,
                                                 LayoutAttribute toAttribute,
                                                 double constant = 0);
  static std::shared_ptr<LayoutConstraint> equalConstant(View* item,
                                                         LayoutAttribute attribute,
                                                         double constant);

  View* firstItem() const { return first_; }
  LayoutAttribute firstAttribute() const { return firstAttribute_; }
  LayoutRelation relation() const { return relation_; }
  View* secondItem() const { return second_; }
  LayoutAttribute secondAttribute() const { return secondAttribute_; }
  double multiplier() const { return multiplier_; }
  double constant() const { return constant_; }
  void setConstant(double c) { constant_ = c; }
  double priority() const { return priority_; }
  void setPriority(double p) { priority_ = p; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(const std::string& s) { identifier_ = s; }

  // False when an item was a shared view that has since gone away.
  bool itemsAlive() const;
  // "bubble.width == 240", "title.right == header.right - 15" (views by
  // class-free names: the accessibility identifier, else "view").
  std::string describe() const;

 private:
  LayoutConstraint() = default;
  View* first_ = nullptr;
  std::weak_ptr<View> firstWeak_;
  bool firstShared_ = false;
  LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
  LayoutRelation relation_ = LayoutRelation::Equal;
  View* second_ = nullptr;
  std::weak_ptr<View> secondWeak_;
  bool secondShared_ = false;
  LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
  double multiplier_ = 1;
  double constant_ = 0;
  double priority_ = kLayoutPriorityRequired;
  std::string identifier_;
};

using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

}  // namespace ui
