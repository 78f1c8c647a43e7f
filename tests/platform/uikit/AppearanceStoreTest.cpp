#include "platform/uikit/AppearanceStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/View.h"

using ui::AppearanceStore;

namespace {

// A small view class pair with setters that log what reaches them.
class Swatch : public ui::View {
 public:
  static constexpr const char* kClass = "AppearanceTestSwatch";
  static int initializations;
  static void declare() {
    AppearanceStore::declareClass(kClass, "", [] {
      ++initializations;
      AppearanceStore::setProperty(kClass, "size", 20.0, &Swatch::setSize);
      AppearanceStore::setProperty(kClass, "inner", 1.0, &Swatch::setInner);
      // Reads the inner value the way a margin setter reads its margins.
      AppearanceStore::setProperty(kClass, "outer", 0.0, &Swatch::setOuter);
    });
  }
  void setSize(double v) { log.push_back("size=" + std::to_string(static_cast<int>(v))); }
  void setInner(double v) {
    inner = v;
    log.push_back("inner=" + std::to_string(static_cast<int>(v)));
  }
  void setOuter(double v) {
    // A setter may read the store while the values are being applied.
    auto size = AppearanceStore::get<double>(kClass, "size");
    log.push_back("outer=" + std::to_string(static_cast<int>(v + inner)) + " size " +
                  std::to_string(static_cast<int>(size.value_or(-1))));
  }
  void setLabel(const std::string& s) { log.push_back("label=" + s); }

  double inner = 0;
  std::vector<std::string> log;
};
int Swatch::initializations = 0;

class BigSwatch : public Swatch {
 public:
  static constexpr const char* kClass = "AppearanceTestBigSwatch";
  static void declare() {
    Swatch::declare();
    AppearanceStore::declareClass(kClass, Swatch::kClass, [] {
      AppearanceStore::setProperty(kClass, "label", std::string("big"), &Swatch::setLabel);
    });
  }
};

}  // namespace

class AppearanceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BigSwatch::declare();
    AppearanceStore::reset();
    Swatch::initializations = 0;
  }
  void TearDown() override { AppearanceStore::reset(); }
};

TEST_F(AppearanceStoreTest, DefaultsAreSetOnceAndReadBackThroughTheClassChain) {
  EXPECT_EQ(AppearanceStore::get<double>(Swatch::kClass, "size"), 20.0);
  EXPECT_EQ(AppearanceStore::get<double>(BigSwatch::kClass, "size"), 20.0);  // inherited
  EXPECT_EQ(AppearanceStore::get<std::string>(BigSwatch::kClass, "label"), "big");
  EXPECT_FALSE(AppearanceStore::get<std::string>(Swatch::kClass, "label"));
  EXPECT_FALSE(AppearanceStore::get<std::string>(Swatch::kClass, "size"));  // wrong type
  EXPECT_EQ(Swatch::initializations, 1);

  // A subclass value hides the superclass's only for the subclass.
  uint64_t before = AppearanceStore::generation();
  AppearanceStore::setProperty(BigSwatch::kClass, "size", 40.0, &Swatch::setSize);
  EXPECT_NE(AppearanceStore::generation(), before);
  EXPECT_EQ(AppearanceStore::get<double>(BigSwatch::kClass, "size"), 40.0);
  EXPECT_EQ(AppearanceStore::get<double>(Swatch::kClass, "size"), 20.0);
  EXPECT_EQ(Swatch::initializations, 1);

  // After a reset the defaults come back on the next use.
  AppearanceStore::reset();
  EXPECT_EQ(AppearanceStore::get<double>(BigSwatch::kClass, "size"), 20.0);
  EXPECT_EQ(Swatch::initializations, 2);
}

TEST_F(AppearanceStoreTest, AValueSetBeforeTheFirstUseOutlivesTheDefaults) {
  AppearanceStore::setProperty(Swatch::kClass, "size", 33.0, &Swatch::setSize);
  EXPECT_EQ(AppearanceStore::get<double>(Swatch::kClass, "size"), 33.0);
  EXPECT_EQ(Swatch::initializations, 1);
}

TEST_F(AppearanceStoreTest, AppliesSuperclassValuesFirstInTheOrderFirstSet) {
  AppearanceStore::setProperty(BigSwatch::kClass, "inner", 7.0, &Swatch::setInner);
  AppearanceStore::setProperty(Swatch::kClass, "outer", 100.0, &Swatch::setOuter);
  BigSwatch view;
  AppearanceStore::apply(BigSwatch::kClass, view);
  // "inner" is applied at the superclass's place with the subclass's value,
  // before "outer" reads it; the subclass's own "label" comes last.
  EXPECT_EQ(view.log, (std::vector<std::string>{"size=20", "inner=7", "outer=107 size 20",
                                                "label=big"}));
  EXPECT_EQ(AppearanceStore::appliedProperties(BigSwatch::kClass),
            (std::vector<std::string>{"size", "inner", "outer", "label"}));

  // A view of another class ignores setters it does not have.
  ui::View plain;
  AppearanceStore::apply(BigSwatch::kClass, plain);
  // An undeclared class has no values.
  Swatch other;
  AppearanceStore::apply("NoSuchAppearanceClass", other);
  EXPECT_TRUE(other.log.empty());
}
