/*
 * Checks how ChildrenModel maps to and from a dictionary, and how ChildrenCollectionView turns an
 * array of such dictionaries into a strip of cells. Data goes in through setStudentArray and
 * reloadData, after which the inner collectionView is asked for its item count, cells and layout
 * frames. Taps come back the other way, through a delegate that records them. The current child
 * lives in LocalGlobalUtils, outside the strip, so the marking test saves it before the strip is
 * loaded.
 */
#include "account/AddButtonCollectionViewCell.h"
#include "account/ChildrenCollectionView.h"
#include "account/ChildrenModel.h"
#include "account/CollectionViewCell.h"
#include "app/LocalGlobalUtils.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationItem.h"
#include "tests/app/AppViewsFixture.h"

namespace {

class ChildrenModelTest : public AppViewsTest {};

// The call name is the same for each child, so the tap test can expect one value from both cells.
ns::Value child(int64_t id, const char* name) {
  return ns::Value::dict({{"student_id", id}, {"real_name", name}, {"call_name", "妈妈"}});
}

TEST_F(ChildrenModelTest, EveryFieldMapsUnderItsOwnKeyAndBack) {
  // Both spellings of the city key are present with different values, 110100 and 999, so reading
  // the wrong one would show up below.
  auto m = ChildrenModel::fromDictionary(ns::Value::dict({
      {"city_cody", 110100}, {"city_code", 999}, {"city_name", "北京"}, {"clazz_id", 12},
      {"clazz_level", "3"}, {"clazz_name", "三年级二班"}, {"county_code", 110105},
      {"county_name", "朝阳"}, {"img_url", "http://x/a.png"}, {"integral", 120},
      {"province_code", 110000}, {"province_name", "北京"}, {"real_name", "小明"},
      {"school_id", 501}, {"school_name", "实验小学"}, {"student_id", 30001},
      {"user_mobile", "13800000000"},
  }));
  EXPECT_EQ(m->city_cody, 110100);
  EXPECT_EQ(m->clazz_id, 12);
  EXPECT_EQ(m->county_code, 110105);
  EXPECT_EQ(m->integral, 120);
  EXPECT_EQ(m->province_code, 110000);
  EXPECT_EQ(m->school_id, 501);
  EXPECT_EQ(m->student_id, 30001);
  EXPECT_EQ(m->clazz_name, "三年级二班");
  EXPECT_EQ(m->user_mobile, "13800000000");
  // The input has no call name, and the field must stay without a value instead of turning into an
  // empty string.
  EXPECT_FALSE(m->call_name.has_value());

  const ns::Value back = m->toDictionary();
  EXPECT_EQ(back["city_cody"].integerValue(), 110100);
  // Writing back uses the key that was read; the ignored one must not reappear.
  EXPECT_FALSE(back.contains("city_code"));
  EXPECT_EQ(back["real_name"].stringValue(), "小明");
  EXPECT_EQ(ChildrenModel::fromDictionary(back)->school_name, "实验小学");

  // Only "city_cody" fills the city code.
  EXPECT_EQ(ChildrenModel::fromDictionary(ns::Value::dict({{"city_code", 5}}))->city_cody, 0);
  // Anything but a dictionary gives an empty model.
  EXPECT_EQ(ChildrenModel::fromDictionary(ns::Value("x"))->student_id, 0);
}

// Keeps each tap as the pair of add flag and row, in order of arrival. The section is dropped
// because the strip is used with section 0 only.
class Taps : public ChildrenCollectionViewDelegate {
 public:
  void didSelectCollectionCell(int64_t isAdd, const ui::IndexPath& ip) override {
    taps.push_back({isAdd, ip.row});
  }
  std::vector<std::pair<int64_t, int64_t>> taps;
};

TEST_F(ChildrenModelTest, StripShowsAddCellOnlyBelowThreeChildren) {
  struct Case {
    const char* name;
    ns::Value students;
    int64_t items;
    bool addCellLast;
  };
  // Ids count up from 30001. kids(0) is an empty array, a different input from the null value in
  // the first case.
  const auto kids = [](int n) {
    auto a = ns::Value::array();
    for (int i = 0; i < n; ++i) a.push(child(30001 + i, "孩子"));
    return a;
  };
  // Below three children the strip has one item more than there are children: two give 3 items
  // with the add cell last. Three give 3 items and four give 4, both without it. A null or
  // non-array value counts as no children, which leaves the add cell alone.
  const Case cases[] = {
      {"nil", ns::Value(), 1, true},         {"not an array", ns::Value("x"), 1, true},
      {"empty", kids(0), 1, true},           {"one", kids(1), 2, true},
      {"two", kids(2), 3, true},             {"three", kids(3), 3, false},
      {"four", kids(4), 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto strip = ChildrenCollectionView::create({0, 0, 330, 115});
    strip->setStudentArray(c.students);
    strip->reloadData();
    auto cv = strip->collectionView;
    ASSERT_EQ(cv->numberOfItemsInSection(0), c.items);
    // Every case has at least one item, so items - 1 is a valid row.
    const auto last = cv->cellForItemAtIndexPath({0, c.items - 1});
    EXPECT_EQ(std::dynamic_pointer_cast<AddButtonCollectionViewCell>(last) != nullptr,
              c.addCellLast);
    const auto f = cv->layoutFrameForItemAtIndexPath({0, 0});
    // The width is a third of what remains after 30 points of spacing, (330 - 30) / 3 = 100, even
    // when the strip holds a single item.
    EXPECT_DOUBLE_EQ(f.width(), (330.0 - 30) / 3);
    EXPECT_DOUBLE_EQ(f.height(), 50);
  }
}

TEST_F(ChildrenModelTest, StripMarksCurrentChildAndReportsTaps) {
  LocalGlobalUtils::saveCurrentChildren(child(30002, "乙"));
  auto strip = ChildrenCollectionView::create({0, 0, 330, 115});
  auto taps = std::make_shared<Taps>();
  strip->setDelegate(taps);
  strip->setStudentArray(ns::Value::array({child(30001, "甲"), child(30002, "乙")}));
  strip->reloadData();
  auto cv = strip->collectionView;

  std::vector<bool> marked;
  for (int64_t r = 0; r < 2; ++r) {
    auto cell = std::dynamic_pointer_cast<CollectionViewCell>(cv->cellForItemAtIndexPath({0, r}));
    ASSERT_NE(cell, nullptr);
    // A visible icon is the mark. Only row 1 holds id 30002, the saved child, so the expected
    // result is false, then true.
    marked.push_back(!cell->selectIconImageView->isHidden());
    EXPECT_EQ(cell->userNameLabel->text(), r == 0 ? "甲" : "乙");
    EXPECT_EQ(cell->childrenModel()->call_name, "妈妈");
  }
  EXPECT_EQ(marked, (std::vector<bool>{false, true}));

  // With two children, row 2 is the add cell and reports {1, 2}; row 0 is a child and reports {0,
  // 0}.
  ASSERT_TRUE(ui::testing::selectItem(cv, {0, 2}));
  ASSERT_TRUE(ui::testing::selectItem(cv, {0, 0}));
  EXPECT_EQ(taps->taps, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {0, 0}}));
  // The strip changes nothing itself.
  EXPECT_EQ(LocalGlobalUtils::getCurrentChildrenId(), 30002);
}

}  // namespace
