// Layout constraint records on views and the solver that turns a view tree's
// records into frames.

#include "platform/uikit/LayoutSolver.h"

#include <gtest/gtest.h>

#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/View.h"

namespace {

using A = ui::LayoutAttribute;
using R = ui::LayoutRelation;
using ui::LayoutConstraint;
using ui::LayoutSolver;
using ui::Rect;
using ui::View;

// The name set as the accessibility identifier is what describe() prints for the view, as in
// "title.right". Turning off the autoresizing translation follows UIKit, where a view left with it
// on would also get constraints made from its frame.
std::shared_ptr<View> placed(const std::shared_ptr<View>& parent, const char* name) {
  auto v = ui::make<View>();
  v->setAccessibilityIdentifier(name);
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(v);
  return v;
}

// At font size 10 these tests count 5 points for a Latin letter, 10 for a Chinese character and 12
// for a line, so "Hello" measures 25 x 12. The expected frames rest on that, so another font size
// changes them.
std::shared_ptr<ui::Label> placedLabel(const std::shared_ptr<View>& parent, const char* text) {
  auto l = ui::make<ui::Label>();
  l->setText(text);
  l->setFont(ui::Font::systemFontOfSize(10));
  l->setTranslatesAutoresizingMaskIntoConstraints(false);
  parent->addSubview(l);
  return l;
}

// Reads as a.aa == b.ba + c, so a negative constant on a right or bottom edge moves inwards: -10
// against a parent 320 wide puts the edge at 310.
auto eq(const std::shared_ptr<View>& a, A aa, const std::shared_ptr<View>& b, A ba, double c = 0) {
  return LayoutConstraint::equal(a.get(), aa, b.get(), ba, c);
}

// A record without a second item: the constant is the size itself, or its limit when the relation
// is an inequality.
auto size(const std::shared_ptr<View>& a, A aa, double c, R r = R::Equal) {
  return LayoutConstraint::constraintWithItem(a.get(), aa, r, nullptr, A::NotAnAttribute, 1, c);
}

TEST(LayoutConstraintTest, RecordsAreKeptOnTheViewAndReadBack) {
  auto root = ui::make<View>(Rect(0, 0, 320, 480));
  auto header = placed(root, "header");
  auto title = placed(header, "title");
  auto c = LayoutConstraint::constraintWithItem(title.get(), A::Right, R::Equal, header.get(),
                                                A::Right, 1, -15);
  EXPECT_EQ(c->firstItem(), title.get());
  EXPECT_EQ(c->firstAttribute(), A::Right);
  EXPECT_EQ(c->relation(), R::Equal);
  EXPECT_EQ(c->secondItem(), header.get());
  EXPECT_EQ(c->secondAttribute(), A::Right);
  EXPECT_EQ(c->multiplier(), 1);
  EXPECT_EQ(c->constant(), -15);
  EXPECT_EQ(c->priority(), ui::kLayoutPriorityRequired);
  EXPECT_EQ(c->describe(), "title.right == header.right - 15");
  EXPECT_EQ(size(header, A::Height, 16.7, R::LessThanOrEqual)->describe(), "header.height <= 16.7");

  auto w = size(root, A::Width, 240);
  root->addConstraint(c);
  root->addConstraints({c, w});  // a record already held is not added twice
  ASSERT_EQ(root->constraints().size(), 2u);
  // Compared by pointer: the list hands back the same records, in the order they were added.
  EXPECT_EQ(root->constraints()[0], c);
  EXPECT_EQ(root->constraints()[1], w);
  root->removeConstraints({c});
  root->removeConstraint(c.get());  // not held any more: nothing happens
  ASSERT_EQ(root->constraints().size(), 1u);
  EXPECT_EQ(root->constraints()[0], w);
}

TEST(LayoutSolverTest, NestedTreeMatchesHandComputedFrames) {
  auto root = ui::make<View>(Rect(0, 0, 320, 480));  // keeps its frame
  auto container = placed(root, "container");
  auto badge = placed(container, "badge");
  auto title = placedLabel(container, "Hello");  // natural size 25 x 12
  auto half = placed(container, "half");
  auto grand = placed(half, "grand");

  // No record gives the container a width; it follows from its edges: right 320 - 10 = 310, less
  // left 10, is 300.
  root->addConstraints({
      eq(container, A::Left, root, A::Left, 10),
      eq(container, A::Right, root, A::Right, -10),
      eq(container, A::Top, root, A::Top, 20),
      size(container, A::Height, 100),
  });
  // Positions are in the container's own coordinates, 300 x 100. Badge: right edge 295 less 40
  // gives x 255, centre 50 less half of 40 gives y 30. Half: left is the title's 8 + 25 + 4 = 37,
  // width is 0.5 * 300 = 150, bottom 90 less 20 gives y 70. The title has no size records, so its
  // natural size fills in.
  container->addConstraints({
      size(badge, A::Width, 40),
      eq(badge, A::Height, badge, A::Width),  // square, across the axes
      eq(badge, A::Right, container, A::Right, -5),
      eq(badge, A::CenterY, container, A::CenterY),
      eq(title, A::Leading, container, A::Leading, 8),
      eq(title, A::Top, container, A::Top, 6),
      LayoutConstraint::constraintWithItem(half.get(), A::Width, R::Equal, container.get(),
                                           A::Width, 0.5, 0),
      eq(half, A::Left, title, A::Right, 4),
      eq(half, A::Bottom, container, A::Bottom, -10),
      size(half, A::Height, 20),
  });
  // The right edge meets the centre line of half, 150 / 2 = 75, and that gives the width.
  half->addConstraints({
      eq(grand, A::Left, half, A::Left),
      eq(grand, A::Right, half, A::CenterX),
      eq(grand, A::Top, half, A::Top),
      eq(grand, A::Bottom, half, A::Bottom),
  });

  const auto result = LayoutSolver::layout(*root);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(root->frame(), Rect(0, 0, 320, 480));
  EXPECT_EQ(container->frame(), Rect(10, 20, 300, 100));
  EXPECT_EQ(badge->frame(), Rect(255, 30, 40, 40));
  EXPECT_EQ(title->frame(), Rect(8, 6, 25, 12));
  EXPECT_EQ(half->frame(), Rect(37, 70, 150, 20));
  EXPECT_EQ(grand->frame(), Rect(0, 0, 75, 20));

  // Solving a subtree alone: its ancestors count as fixed.
  grand->setFrame(Rect());
  // The frame was emptied just before, so a match here can only come from this second call, which
  // works from the 150 x 20 that half got in the first pass.
  EXPECT_TRUE(LayoutSolver::layout(*half).ok());
  EXPECT_EQ(grand->frame(), Rect(0, 0, 75, 20));
}

TEST(LayoutSolverTest, InequalitiesLimitNaturalSizes) {
  auto root = ui::make<View>(Rect(0, 0, 320, 480));
  auto body = placedLabel(root, "一二三四五六七八九十");  // natural width 100
  // Zero means no limit on lines, as in UIKit, so narrowing the label makes it taller.
  body->setNumberOfLines(0);
  auto tag = placedLabel(root, "ab");  // natural width 10
  // The limits act on natural sizes from both sides: the body shrinks from 100 to 45, the tag
  // grows from 10 to 30. The tag's top hangs on the body's wrapped height, 36 + 2 = 38, so the
  // body's width has to be known before its height.
  root->addConstraints({
      eq(body, A::Left, root, A::Left),
      eq(body, A::Top, root, A::Top),
      size(body, A::Width, 45, R::LessThanOrEqual),
      size(body, A::Width, 80, R::LessThanOrEqual),  // weaker limit: stays satisfied
      eq(tag, A::Left, root, A::Left),
      eq(tag, A::Top, body, A::Bottom, 2),
      size(tag, A::Width, 30, R::GreaterThanOrEqual),
  });
  EXPECT_TRUE(LayoutSolver::layout(*root).ok());
  // 45 wide holds four characters a line: 4 + 4 + 2, three lines of 12.
  EXPECT_EQ(body->frame(), Rect(0, 0, 45, 36));
  EXPECT_EQ(tag->frame(), Rect(0, 38, 30, 12));
}

TEST(LayoutSolverTest, ConflictsAreReportedWithTheirRecords) {
  auto root = ui::make<View>(Rect(0, 0, 320, 480));
  auto a = placed(root, "a");
  auto b = placed(root, "b");

  // Two widths: the second is left out.
  auto w100 = size(a, A::Width, 100), w200 = size(a, A::Width, 200);
  // A chain that disagrees with a direct pin.
  auto k1 = eq(a, A::Left, root, A::Left, 10);
  auto k2 = eq(b, A::Left, a, A::Left, 10);
  // k1 and k2 together put b at 10 + 10 = 20, while this one asks for 50.
  auto k3 = eq(b, A::Left, root, A::Left, 50);
  // Heights that cannot both hold: at most 10 and at least 20.
  auto h10 = size(b, A::Height, 10, R::LessThanOrEqual);
  auto h20 = size(b, A::Height, 20, R::GreaterThanOrEqual);
  root->addConstraints({w100, w200, k1, k2, k3, h10, h20});

  const auto result = LayoutSolver::layout(*root);
  ASSERT_EQ(result.conflicts.size(), 3u);
  using List = std::vector<std::shared_ptr<LayoutConstraint>>;
  // The lists are compared in order: the records that held come first, the one left out comes
  // last.
  EXPECT_EQ(result.conflicts[0].constraints, (List{w100, w200}));
  EXPECT_EQ(result.conflicts[1].constraints, (List{k1, k2, k3}));
  // The lower bound is listed first although h10 was added before it, and it is the one that
  // holds: b ends up 20 high.
  EXPECT_EQ(result.conflicts[2].constraints, (List{h20, h10}));
  // The records that hold still place the views.
  EXPECT_EQ(a->frame().size.width, 100);
  EXPECT_EQ(a->frame().origin.x, 10);
  EXPECT_EQ(b->frame().origin.x, 20);
  EXPECT_EQ(b->frame().size.height, 20);
}

TEST(LayoutSolverTest, RecordsOnViewsOutsideTheTreeOrGoneAreSkipped) {
  auto root = ui::make<View>(Rect(0, 0, 320, 480));
  auto a = placed(root, "a");
  auto stranger = ui::make<View>(Rect(100, 100, 10, 10));
  auto gone = ui::make<View>(Rect(0, 0, 500, 500));
  // If the first two records counted, they would ask for a left of 100 against 7 and a width of
  // 500 against 11, and the solve would report conflicts.
  root->addConstraints({
      eq(a, A::Left, stranger, A::Left),
      eq(a, A::Width, gone, A::Width),
      eq(a, A::Left, root, A::Left, 7),
      size(a, A::Width, 11),
      size(a, A::Height, 13),
  });
  // No parent or other owner holds this view, so the reset destroys it while root still keeps a
  // record made from it.
  gone.reset();
  EXPECT_TRUE(LayoutSolver::layout(*root).ok());
  EXPECT_EQ(a->frame(), Rect(7, 0, 11, 13));  // top open: keeps its origin
}

}  // namespace
