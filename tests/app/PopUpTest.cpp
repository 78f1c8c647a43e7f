/*
 * Checks the layout and behaviour of the app's pop-up dialogs in a 375 x 667 window. The first
 * group builds a pop view directly, calls show() and compares frames with numbers worked out by
 * hand, so a changed font height or margin shifts several expectations at once. The second group
 * drives a shared manager that turns a message dictionary into a pop view, with the message store,
 * page opener and app window replaced by callbacks that record into the fixture. Those tests set
 * the manager's message and screen first, then ask it to show, and read the outcome from the
 * window's view tree and the recorded lists.
 */
#include "app/AppHooks.h"
#include "app/Common/MSPopUp.h"
#include "app/Common/MSPopView.h"
#include "app/Common/OVPopBaseView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "tests/app/AppViewsFixture.h"

namespace {

// Appends whole copies, so multi-byte UTF-8 characters stay intact; n of zero or less gives an
// empty string.
std::string repeatText(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

using PopBaseTest = AppViewsTest;

// Window 375 x 667: card 295 wide, container 275 wide, content limit 260.
TEST_F(PopBaseTest, ShortTextCardAndTwoButtons) {
  // The frame passed in is deliberately odd: the view must ignore it and cover the window.
  auto pop = std::make_shared<OVPopBaseView>(ui::Rect(1, 2, 3, 4));
  EXPECT_EQ(pop->frame(), window->bounds());
  pop->titleLabel()->setText("活动");       // 18 points: 22 high
  pop->detailLabel()->setText("今天有课");  // 17 points: 20 high
  pop->show();
  EXPECT_EQ(pop->superviewPtr(), window.get());
  EXPECT_EQ(pop->contentView->frame(), ui::Rect(10, 10, 275, 42));
  EXPECT_EQ(pop->detailLabel()->frame(), ui::Rect(0, 22, 275, 20));
  // Top inset 10, content 42 (title 22 + detail 20), gap 20, button 40, bottom margin 20: 132 in
  // all, so the centred card starts at y 267.5.
  double h = 10 + 42 + 20 + 40 + 20;
  EXPECT_EQ(pop->backgroundView->frame(), ui::Rect(40, (667 - h) / 2, 295, h));
  auto& buttons = pop->buttons();
  ASSERT_EQ(buttons.size(), 2u);
  // Two buttons share 295 less the side margins of 20 and a gap of 10: (295 - 50) / 2 = 122.5
  // each, the second starting at 20 + 122.5 + 10 = 152.5.
  EXPECT_EQ(buttons[0]->frame(), ui::Rect(20, h - 60, 122.5, 40));
  EXPECT_EQ(buttons[1]->frame(), ui::Rect(152.5, h - 60, 122.5, 40));
  EXPECT_EQ(buttons[0]->titleForState(ui::kControlStateNormal), "取消");
  EXPECT_EQ(buttons[1]->backgroundImageForState(ui::kControlStateNormal)->name(), "btn_blue");
  EXPECT_TRUE(pop->backgroundView->layer().animationForKey("transform"));
}

TEST_F(PopBaseTest, TallDetailScrollsAndTheCardStopsAt350) {
  auto pop = std::make_shared<OVPopBaseView>();
  pop->titleLabel()->setText("活动");
  // 16 characters of 17 points per 275-point line, 20 points a line: 19 lines.
  pop->detailLabel()->setText(repeatText("长", 300));
  pop->show();
  auto container = std::dynamic_pointer_cast<OVPopBaseContainerView>(pop->contentView);
  EXPECT_EQ(container->frame().height(), 260);
  // The title stays outside the scroll view and keeps its 22 points, leaving 260 - 22 = 238 for
  // the text, whose full height is 19 x 20 = 380.
  EXPECT_EQ(container->scrollView->frame(), ui::Rect(0, 22, 275, 238));
  EXPECT_EQ(pop->detailLabel()->superviewPtr(), container->scrollView.get());
  EXPECT_EQ(container->scrollView->contentSize(), (ui::Size{275, 380}));
  // The same sum as for short text, with the content at its limit: 10 + 260 + 20 + 40 + 20.
  EXPECT_EQ(pop->backgroundView->frame().height(), 350);

  // Shortened again, the text leaves the scroll view.
  pop->detailLabel()->setText("短");
  pop->adjustFrame();
  EXPECT_EQ(pop->detailLabel()->superviewPtr(), container.get());
  EXPECT_EQ(container->frame().height(), 42);
}

TEST_F(PopBaseTest, DefaultButtonsRunBlocksAndClose) {
  auto pop = std::make_shared<OVPopBaseView>();
  int confirmed = 0;
  pop->confirmBlock = [&] { ++confirmed; };
  pop->show();
  // A card of at most 350, centred in 667, starts no higher than 158.5, so y 60 always hits the
  // cover; the cover takes the tap but must not close the dialog.
  EXPECT_TRUE(ui::testing::tapAt(pop->cover, {187.5, 60}));  // around the dialog
  EXPECT_EQ(pop->superviewPtr(), window.get());
  EXPECT_TRUE(ui::testing::tap(pop->buttons()[1]));
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(pop->superviewPtr(), nullptr);
}

TEST_F(PopBaseTest, PictureGrowsTheActivityCardOnce) {
  auto pop = std::make_shared<MSPopView>();
  pop->setImage(ui::Image::withColor(ui::Color::redColor(), {200, 100}));
  pop->titleLabel()->setText("活动");  // 15 points: 18 high
  pop->showCloseButton = true;
  pop->show();
  // The picture keeps its own size and is centred across the card: (295 - 200) / 2 = 47.5.
  EXPECT_EQ(pop->imageView()->frame(), ui::Rect(47.5, 0, 200, 100));
  // Inset 20 + picture 100 above the content.
  EXPECT_EQ(pop->contentView->frame().y(), 120);
  double height = pop->backgroundView->frame().height();
  // The title's background reaches from the card's top to 10 below the title: 120 + 18 + 10 = 148.
  EXPECT_EQ(pop->titleBackground->frame(), ui::Rect(0, 0, 295, 18 + 120 + 10));
  EXPECT_EQ(pop->closeButton()->frame(), ui::Rect(255, 10, 30, 30));
  EXPECT_EQ(pop->closeButton()->superviewPtr(), pop->backgroundView.get());

  // A repeated layout must start from the base values; adding the picture's 100 again would put
  // the content at 220.
  pop->adjustFrame();
  EXPECT_EQ(pop->contentView->frame().y(), 120);
  EXPECT_EQ(pop->backgroundView->frame().height(), height);
}

// Gives the manager a visible screen and a complete message, so each test changes just the
// condition it is about.
class MSPopUpTest : public AppViewsTest {
 protected:
  void SetUp() override {
    AppViewsTest::SetUp();
    AppHooks::setAppWindow([this] { return window; });
    // This fetch callback never calls back, so no message arrives unless a test installs its own
    // store.
    FrameLinks::setPopMessageStore([](auto) {}, [this](const ns::Value& m) { saved.push_back(m); },
                                   [] {});
    FrameLinks::setOpenWebPage(
        [this](const ns::Value& page, const auto&) { opened.push_back(page); });
    recordEvents();
    tab = std::make_shared<ui::ViewController>();
    showInNavigation(tab);
    manager = MSPopUp::shareMSPopUp();
    manager->showViewController = tab;
    manager->showDic = ns::Value::dict({{"title", "暑期活动"},
                                        {"content", "报名开始"},
                                        {"btnContent", "去看看"},
                                        {"linkUrl", ""}});
  }
  void TearDown() override {
    // The manager is shared between tests, so its message and screen are cleared or they would
    // carry over into the next one.
    manager->showDic = {};
    manager->showViewController.reset();
    AppViewsTest::TearDown();
  }

  std::vector<std::shared_ptr<MSPopView>> popsOnScreen() {
    return ui::testing::findAll<MSPopView>(window);
  }

  std::shared_ptr<ui::ViewController> tab;
  std::shared_ptr<MSPopUp> manager;
  std::vector<ns::Value> saved;
  std::vector<ns::Value> opened;
};

TEST_F(MSPopUpTest, WaitsForTheSplashThenShowsOnce) {
  auto splash = std::make_shared<ui::View>(window->bounds());
  splash->setTag(MSPopUp::kSplashTag);
  window->addSubview(splash);
  manager->showPopMsg();
  EXPECT_TRUE(popsOnScreen().empty());
  // A blocked show must not save the message either, since nobody has seen it yet.
  EXPECT_TRUE(saved.empty());

  splash->removeFromSuperview();
  manager->showPopMsg();
  auto pops = popsOnScreen();
  ASSERT_EQ(pops.size(), 1u);
  EXPECT_EQ(pops[0]->titleLabel()->text(), "暑期活动");
  EXPECT_EQ(pops[0]->detailLabel()->text(), "报名开始");
  EXPECT_TRUE(pops[0]->showCloseButton);
  ASSERT_EQ(pops[0]->buttons().size(), 1u);
  EXPECT_EQ(pops[0]->buttons()[0]->titleForState(ui::kControlStateNormal), "去看看");
  EXPECT_EQ(saved.size(), 1u);
  // Exactly one event also proves that the blocked attempt above recorded none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "pop_up/pop_activities");

  // Asked again while it is up (the tab appearing again): still one.
  manager->showPopMsg();
  EXPECT_EQ(popsOnScreen().size(), 1u);
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(MSPopUpTest, NothingWithoutMessageOrVisibleScreen) {
  manager->showViewController.reset();
  manager->showPopMsg();
  auto hidden = std::make_shared<ui::ViewController>();
  hidden->view();  // loaded, never in a window
  manager->showViewController = hidden;
  manager->showPopMsg();
  manager->showViewController = tab;
  // The visible screen is back in place, so the nil message is the only thing left to stop the
  // pop-up.
  manager->showDic = {};
  manager->showPopMsg();
  EXPECT_TRUE(popsOnScreen().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(MSPopUpTest, ButtonWithEmptyLinkClosesAndClearsTheMessage) {
  manager->showPopMsg();
  // at() throws on an empty list, so a pop-up that failed to appear ends the test here; the
  // pointer keeps the view alive after it closes.
  auto pop = popsOnScreen().at(0);
  EXPECT_TRUE(ui::testing::tap(pop->buttons()[0]));
  EXPECT_TRUE(popsOnScreen().empty());
  EXPECT_TRUE(opened.empty());
  // Using the button consumes the message, which is why the next show does nothing; closing with
  // the close button keeps it.
  EXPECT_TRUE(manager->showDic.isNil());
  EXPECT_EQ(events.back().name, "pop_up/click_on_the_button");
  manager->showPopMsg();
  EXPECT_TRUE(popsOnScreen().empty());
}

TEST_F(MSPopUpTest, ButtonWithLinkOpensThePage) {
  manager->showDic.set("linkUrl", "https://m.orvanta.com/activity");
  manager->showPopMsg();
  EXPECT_TRUE(ui::testing::tap(popsOnScreen().at(0)->buttons()[0]));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["url"].string(), "https://m.orvanta.com/activity");
}

TEST_F(MSPopUpTest, CloseKeepsTheMessageForTheNextShow) {
  manager->showPopMsg();
  EXPECT_TRUE(ui::testing::tap(popsOnScreen().at(0)->closeButton()));
  EXPECT_TRUE(popsOnScreen().empty());
  EXPECT_EQ(events.back().name, "pop_up/click_close");
  EXPECT_FALSE(manager->showDic.isNil());
  manager->showPopMsg();
  EXPECT_EQ(popsOnScreen().size(), 1u);
}

TEST_F(MSPopUpTest, PictureComesFromTheImageCache) {
  const std::string url = "https://img.orvanta.com/pop.png";
  manager->showDic.set("imgUrl", url);
  manager->showPopMsg();
  EXPECT_FALSE(popsOnScreen().at(0)->image());  // not cached: shown without it
  // Taken down by hand, because a show while one is up adds no second pop-up.
  popsOnScreen().at(0)->removeFromSuperview();

  auto picture = ui::Image::withColor(ui::Color::redColor(), {100, 50});
  svc::ImageCache::shared().storeImage(picture, svc::ImageCache::keyForURL(url), false);
  manager->showPopMsg();
  // Compares pointers: the view must hold the very image stored in the cache.
  EXPECT_EQ(popsOnScreen().at(0)->image(), picture);
}

TEST_F(MSPopUpTest, UpdateStoresTheFetchedMessageAndOffersIt) {
  // With the old message gone, the pop-up below can only come from the fetched one.
  manager->showDic = {};
  FrameLinks::setPopMessageStore(
      [](std::function<void(const ns::Value&)> done) {
        // Answers before the fetch returns, so the results can be checked right after updataMsg()
        // without pumping the main queue.
        done(ns::Value::dict({{"title", "新活动"}, {"btnContent", "好"}}));
      },
      [this](const ns::Value& m) { saved.push_back(m); }, [] {});
  manager->updataMsg();
  EXPECT_EQ(manager->showDic["title"].string(), "新活动");
  EXPECT_EQ(popsOnScreen().size(), 1u);
}

}  // namespace
