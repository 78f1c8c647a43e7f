/*
 * Builds constraint records and tells whether their views still exist and how a record reads as
 * text. Both shorthands go through constraintWithItem, which keeps each view as a raw pointer and
 * as a weak reference, plus a flag saying whether the view had a shared owner at that moment.
 * itemsAlive reads the weak side, while describe follows the raw pointers, so describe may only be
 * called while the views exist.
 */
#include "platform/uikit/LayoutConstraint.h"

#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/View.h"

namespace ui {

namespace {

const char* attributeName(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::NotAnAttribute:
      return "none";
    case LayoutAttribute::Left:
      return "left";
    case LayoutAttribute::Right:
      return "right";
    case LayoutAttribute::Top:
      return "top";
    case LayoutAttribute::Bottom:
      return "bottom";
    case LayoutAttribute::Leading:
      return "leading";
    case LayoutAttribute::Trailing:
      return "trailing";
    case LayoutAttribute::Width:
      return "width";
    case LayoutAttribute::Height:
      return "height";
    case LayoutAttribute::CenterX:
      return "centerX";
    case LayoutAttribute::CenterY:
      return "centerY";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new attribute is not handled.
  return "?";
}

std::string itemName(const View* v) {
  if (!v)
    return "nil";
  return v->accessibilityIdentifier().empty() ? "view" : v->accessibilityIdentifier();
}

}  // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(View* item,
                                                                       LayoutAttribute attribute,
                                                                       LayoutRelation relatedBy,
                                                                       View* toItem,
                                                                       LayoutAttribute toAttribute,
                                                                       double multiplier,
                                                                       double constant) {
  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
  c->first_ = item;
  if (item) {
    c->firstWeak_ = item->weak_from_this();
    // An empty weak reference means no shared_ptr owns the view now. A view that gains a shared
    // owner later still counts as unshared in this record.
    c->firstShared_ = !c->firstWeak_.expired();
  }
  c->firstAttribute_ = attribute;
  c->relation_ = relatedBy;
  c->second_ = toItem;
  if (toItem) {
    c->secondWeak_ = toItem->weak_from_this();
    c->secondShared_ = !c->secondWeak_.expired();
  }
  // Without a second view its attribute is dropped, so the record reads as "attribute relation
  // constant".
  c->secondAttribute_ = toItem ? toAttribute : LayoutAttribute::NotAnAttribute;
  c->multiplier_ = multiplier;
  c->constant_ = constant;
  return c;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::equal(View* item,
                                                          LayoutAttribute attribute,
                                                          View* toItem,
                                                          LayoutAttribute toAttribute,
                                                          double constant) {
  return constraintWithItem(item, attribute, LayoutRelation::Equal, toItem, toAttribute, 1,
                            constant);
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::equalConstant(View* item,
                                                                  LayoutAttribute attribute,
                                                                  double constant) {
  return constraintWithItem(item, attribute, LayoutRelation::Equal, nullptr,
                            LayoutAttribute::NotAnAttribute, 1, constant);
}

bool LayoutConstraint::itemsAlive() const {
  // Expiry alone is not enough: a view that never had a shared owner, or a null item, also has an
  // expired reference, yet counts as alive here.
  return !(firstShared_ && firstWeak_.expired()) && !(secondShared_ && secondWeak_.expired());
}

std::string LayoutConstraint::describe() const {
  std::string out = itemName(first_) + "." + attributeName(firstAttribute_);
  out += relation_ == LayoutRelation::Equal             ? " == "
         : relation_ == LayoutRelation::LessThanOrEqual ? " <= "
                                                        : " >= ";
  const bool hasSecond = second_ && secondAttribute_ != LayoutAttribute::NotAnAttribute;
  // The multiplier is left out here because it only scales the second item.
  if (!hasSecond)
    return out + TextMeasurer::formatNumber(constant_);
  if (multiplier_ != 1)
    out += TextMeasurer::formatNumber(multiplier_) + " * ";
  out += itemName(second_) + "." + attributeName(secondAttribute_);
  // The sign moves into the operator: a constant of -15 gives " - 15", and 0 adds nothing.
  if (constant_ > 0)
    out += " + " + TextMeasurer::formatNumber(constant_);
  else if (constant_ < 0)
    out += " - " + TextMeasurer::formatNumber(-constant_);
  return out;
}

}  // namespace ui
