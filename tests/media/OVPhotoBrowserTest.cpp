/*
 * Presents the photo browser over small sets of items, then swipes, taps and zooms it and checks
 * the title, caption panel and page views. The fixture builds a navigation stack and registers one
 * picture smaller than a page and one much larger, and open() puts a browser on top. The helpers
 * look up the current page or caption again on each call, so a test that has moved to another page
 * must ask for it anew. Tests step past animations and the tap delay with advance(), and wait for
 * downloads by running the main run loop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/OVPhotoBrowser.h"
#include "media/OVPhotoBrowserCell.h"
#include "media/OVPhotoBrowserModel.h"
#include "media/OVPhotoBrowserView.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/TextView.h"
#include "tests/app/AppViewsFixture.h"
#include "tests/support/SandboxSuite.h"

namespace {

// The name must already be registered, which SetUp does for both pictures. Text and title stay
// nullopt unless given, so a test can build an item with no caption at all.
std::shared_ptr<OVPhotoBrowserModel> picture(const std::string& name,
                                             std::optional<std::string> text = std::nullopt,
                                             std::optional<std::string> title = std::nullopt) {
  auto item = std::make_shared<OVPhotoBrowserModel>();
  item->image = ui::Image::named(name);
  item->imgInfo = std::move(text);
  item->title = std::move(title);
  return item;
}

// The image is left null on purpose: it is what makes the browser fetch the address, and its being
// filled in later tells a test that the download has finished.
std::shared_ptr<OVPhotoBrowserModel> byAddress(const std::string& url) {
  auto item = std::make_shared<OVPhotoBrowserModel>();
  item->imgUrlStr = url;
  return item;
}

// The middle of a page's picture, in window coordinates.
ui::Point middle(const OVPhotoBrowserView& page) {
  auto container = page.containerView();
  // Bounds are in the container's own coordinates, so the conversion accounts for the current zoom
  // and scroll position. The null target stands for the window.
  ui::Rect b = container->bounds();
  return container->convertPointToView(ui::Point{b.midX(), b.midY()}, nullptr);
}

}  // namespace

class PhotoBrowserTest : public ovtest::SandboxSuite<AppViewsTest> {
 protected:
  void SetUp() override {
    SandboxSuite::SetUp();
    ui::Image::registerNamed("small.png", {64, 64});
    ui::Image::registerNamed("big.png", {1500, 3000});
    root = std::make_shared<ui::ViewController>();
    nav = showInNavigation(root);
  }

  std::shared_ptr<OVPhotoBrowser> open(std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos,
                                       uint64_t index = 0) {
    // Photos and index are set before presenting, because a browser without photos is not
    // presented at all. The view() call is made for its side effect of loading the view, so that
    // the collection view and panel exist when a test reads them.
    auto browser = std::make_shared<OVPhotoBrowser>();
    browser->setPhotos(std::move(photos));
    browser->setCurIndex(index);
    OVPhotoBrowser::present(*root, browser);
    browser->view();
    return browser;
  }

  static std::shared_ptr<OVPhotoBrowserCell> currentCell(OVPhotoBrowser& browser) {
    // The cast is unchecked and relies on the collection holding only OVPhotoBrowserCell cells. A
    // page that is not on screen can give null, which is why tests assert on the result before
    // using it.
    return std::static_pointer_cast<OVPhotoBrowserCell>(browser.collectionView()->cellForItemAtIndexPath(
        ui::IndexPath::forItem(static_cast<int64_t>(browser.curIndex()), 0)));
  }
  static std::shared_ptr<OVPhotoBrowserView> currentPage(OVPhotoBrowser& browser) {
    auto cell = currentCell(browser);
    return cell ? cell->scrollView() : nullptr;
  }
  // A swipe to the next page that settles there.
  static void pageOn(OVPhotoBrowser& browser) {
    // Dragging by exactly one page width moves the offset forward one page. On the last page there
    // is nothing further, so the collection settles back where it was.
    auto collection = browser.collectionView();
    collection->drag(collection->bounds().width(), 0, true);
  }
  static std::string captionText(OVPhotoBrowser& browser) {
    auto text = ui::testing::first<ui::TextView>(browser.showTextBtn());
    return text ? text->text() : std::string("<none>");
  }
  static std::string captionTitle(OVPhotoBrowser& browser) {
    auto label = ui::testing::first<ui::Label>(browser.showTextBtn());
    return label ? label->text() : std::string("<none>");
  }
  bool presented() const {
    // The presentation may be recorded on the root or on the navigation controller around it, so
    // either one counts.
    return root->presentedViewController() != nullptr || nav->presentedViewController() != nullptr;
  }

  std::shared_ptr<ui::ViewController> root;
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(PhotoBrowserTest, OpensAtTheGivenPictureWithItsPositionAndCaption) {
  std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos;
  for (int i = 1; i <= 5; ++i)
    photos.push_back(picture("small.png", "text " + std::to_string(i), "title " + std::to_string(i)));
  // Index 2 counts from zero, so the third item is expected everywhere: title "3/5", an offset of
  // two page widths and "text 3".
  auto browser = open(photos, 2);

  ASSERT_TRUE(presented());
  EXPECT_EQ(browser->title(), "3/5");
  double width = browser->collectionView()->bounds().width();
  EXPECT_DOUBLE_EQ(browser->collectionView()->contentOffset().x, 2 * width);
  ASSERT_NE(currentCell(*browser), nullptr);
  EXPECT_EQ(currentCell(*browser)->model(), photos[2]);
  EXPECT_FALSE(browser->showTextBtn()->isHidden());
  EXPECT_EQ(captionTitle(*browser), "title 3");
  EXPECT_EQ(captionText(*browser), "text 3");
  double screenHeight = ui::Screen::main().bounds().height();
  // The expanded panel has its top edge 130 points above the bottom of the screen; collapsed, it
  // leaves 40.
  EXPECT_DOUBLE_EQ(browser->showTextBtn()->frame().y(), screenHeight - 130);
}

TEST_F(PhotoBrowserTest, CaptionPanelFollowsTheItems) {
  // Without captions the panel never shows, on any page.
  auto plain = open({picture("small.png"), picture("small.png", "<null>"), picture("small.png")});
  EXPECT_TRUE(plain->showTextBtn()->isHidden());
  pageOn(*plain);
  EXPECT_EQ(plain->title(), "2/3");
  EXPECT_TRUE(plain->showTextBtn()->isHidden());
  // The first browser has to be gone before the second opens, or presented() at the end of the
  // test could be true because of the wrong one.
  plain->actionBack();
  ASSERT_FALSE(presented());

  // Collapsed stays collapsed across pages, with the next caption in it; a
  // missing title drops the title line and the text moves up.
  auto browser = open({picture("small.png", "first", "one"), picture("small.png", "second")});
  double screenHeight = ui::Screen::main().bounds().height();
  ASSERT_TRUE(ui::testing::tap(browser->showTextBtn()));
  advance(1);
  EXPECT_DOUBLE_EQ(browser->showTextBtn()->frame().y(), screenHeight - 40);
  EXPECT_EQ(browser->iconImgView()->image()->name(), "ms_arrow_up_icon.png");
  pageOn(*browser);
  EXPECT_EQ(browser->title(), "2/2");
  EXPECT_DOUBLE_EQ(browser->showTextBtn()->frame().y(), screenHeight - 40);
  EXPECT_EQ(captionText(*browser), "second");
  EXPECT_EQ(captionTitle(*browser), "<none>");
  EXPECT_DOUBLE_EQ(ui::testing::first<ui::TextView>(browser->showTextBtn())->frame().y(), 26);
  // A tap on the panel's strip that still shows only expands it again: the
  // browser stays.
  ASSERT_TRUE(ui::testing::tapAt(browser->showTextBtn(), {187.5, screenHeight - 20}));
  // The tap was 20 points above the bottom edge, halfway up the 40-point strip. The second covers
  // the expansion and also the delay after which a single tap would close the browser, so the last
  // check would catch a tap that got through.
  advance(1);
  EXPECT_DOUBLE_EQ(browser->showTextBtn()->frame().y(), screenHeight - 130);
  EXPECT_TRUE(presented());
}

// A swipe past the last picture (or before the first) bounces back: the
// page shown is always the one the title counts.
TEST_F(PhotoBrowserTest, SwipesPastEitherEndComeBackToTheEndPicture) {
  std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos;
  for (int i = 1; i <= 3; ++i) photos.push_back(picture("small.png", "text " + std::to_string(i)));
  auto browser = open(photos, 2);
  auto collection = browser->collectionView();
  const double width = collection->bounds().width();
  // The browser is already on the last page, at offset 2 * width. Unclamped, these drags would end
  // at 3 and 4.4 widths, so both a one-page overshoot and a larger, uneven one are tried.
  for (double by : {width, 2.4 * width}) {
    SCOPED_TRACE(by);
    collection->drag(by, 0, true);
    EXPECT_DOUBLE_EQ(collection->contentOffset().x, 2 * width);
    EXPECT_EQ(browser->title(), "3/3");
    ASSERT_NE(currentCell(*browser), nullptr);
    EXPECT_EQ(currentCell(*browser)->model(), photos[2]);
    EXPECT_EQ(captionText(*browser), "text 3");
  }
  // From offset 2 * width this would reach -3 * width; it must settle at zero, with title and
  // caption moved to the first item.
  collection->drag(-5 * width, 0, true);
  EXPECT_DOUBLE_EQ(collection->contentOffset().x, 0);
  EXPECT_EQ(browser->title(), "1/3");
  EXPECT_EQ(captionText(*browser), "text 1");
}

TEST_F(PhotoBrowserTest, ZoomLimitsDoubleTapAndCentring) {
  struct Case {
    const char* image;
    double maxZoom;
  };
  auto browser = open({picture("small.png"), picture("big.png")});
  ui::Size page = currentPage(*browser)->bounds().size;
  // The big picture is fitted by height, so its limit is the factor that brings that height back
  // to 3000. On a page 600 points high it would be fitted to 300 x 600 with a limit of 5. The
  // small one is never enlarged.
  const Case cases[] = {
      {"small.png", 1},
      {"big.png", 3000 / page.height},  // up to its natural size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    auto view = currentPage(*browser);
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->minimumZoomScale, 1);
    EXPECT_NEAR(view->maximumZoomScale, c.maxZoom, 1e-9);
    // Fitted and centred in the page.
    ui::Rect container = view->containerView()->frame();
    ui::EdgeInsets inset = view->contentInset();
    // Half the free space goes on each side: a 300-point container in a 375-point page gets a left
    // inset of 37.5.
    EXPECT_NEAR(inset.left, (page.width - container.width()) / 2, 1e-9);
    EXPECT_NEAR(inset.top, (page.height - container.height()) / 2, 1e-9);
    // After the first case this moves on to the big picture. After the second it bounces back,
    // leaving the browser on the last page.
    pageOn(*browser);
  }

  // Small: a double tap does nothing.
  browser->collectionView()->setContentOffset({0, 0});
  // Setting the offset directly is not a drag, so the end of scrolling is reported by hand. This
  // lets curIndex, which currentPage() reads, catch up with the offset.
  browser->scrollViewDidEndDecelerating(*browser->collectionView());
  auto small = currentPage(*browser);
  ui::Point mid = middle(*small);
  ui::testing::fireGesture(*small->doubleTap(), ui::GestureRecognizer::State::Ended, mid);
  EXPECT_DOUBLE_EQ(small->zoomScale, 1);

  // Big: in to its maximum (a 50-point square is smaller than that allows), then out.
  pageOn(*browser);
  auto big = currentPage(*browser);
  ui::Size fitted = big->containerView()->frame().size;
  // Taken while the picture is still fitted, and reused for both double taps as the same point in
  // the window.
  mid = middle(*big);
  ui::testing::fireGesture(*big->doubleTap(), ui::GestureRecognizer::State::Ended, mid);
  EXPECT_NEAR(big->zoomScale, big->maximumZoomScale, 1e-9);
  // At the maximum the picture is back at its natural width, since width and height grow by the
  // same factor.
  EXPECT_NEAR(big->containerView()->frame().width(), 1500, 1e-6);
  EXPECT_DOUBLE_EQ(big->contentInset().left, 0);  // wider than the page now
  ui::testing::fireGesture(*big->doubleTap(), ui::GestureRecognizer::State::Ended, mid);
  EXPECT_DOUBLE_EQ(big->zoomScale, 1);
  EXPECT_NEAR(big->containerView()->frame().width(), fitted.width, 1e-6);
}

TEST_F(PhotoBrowserTest, SingleTapClosesOnlyOnceTheDoubleTapFailed) {
  auto browser = open({picture("big.png")});
  auto page = currentPage(*browser);
  ui::Point mid = middle(*page);

  // A double tap: the first touch starts the one-tap recogniser, the second
  // ends the two-tap one, which zooms; the browser stays.
  ui::testing::fireGesture(*browser->singleTap(), ui::GestureRecognizer::State::Ended, mid);
  ui::testing::fireGesture(*page->doubleTap(), ui::GestureRecognizer::State::Ended, mid);
  advance(1);
  EXPECT_TRUE(presented());
  EXPECT_GT(page->zoomScale, 1);

  // A lone tap closes, after the double-tap interval.
  ui::testing::fireGesture(*browser->singleTap(), ui::GestureRecognizer::State::Ended, mid);
  // Still open at this point, because the close waits to see whether a second tap follows.
  EXPECT_TRUE(presented());
  advance(1);
  EXPECT_FALSE(presented());
}

TEST_F(PhotoBrowserTest, PicturesByAddressAreFetchedOnceAndFailuresShowNothing) {
  std::string base = box->web().baseUrl();
  auto good = byAddress(base + "images/cat.png");
  auto bad = byAddress(base + "images/no-such.txt");
  auto browser = open({good, bad});
  auto page = currentPage(*browser);
  // The downloaded image is stored in the item itself, which is what lets a later visit to the
  // page do without a request.
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return good->image != nullptr; }));
  EXPECT_EQ(page->imageView()->image(), good->image);
  EXPECT_NEAR(page->containerView()->frame().width(), page->bounds().width(), 1e-9);
  EXPECT_EQ(box->web().log().count("/images/cat.png"), 1u);

  pageOn(*browser);
  auto badPage = currentPage(*browser);
  // The request must be seen at the server first. The active download count could also be zero
  // before the fetch has started, and the next wait would then end too early.
  ASSERT_TRUE(box->web().log().waitForCount(1, "/images/no-such.txt"));
  ASSERT_TRUE(dispatch::RunLoop::main().runUntil(
      [&] { return svc::ImageDownloader::shared().activeDownloadCount() == 0; }));
  EXPECT_EQ(badPage->imageView()->image(), nullptr);
  EXPECT_EQ(bad->image, nullptr);

  // Back to the first page: shown from the item, not fetched again.
  browser->collectionView()->drag(-browser->collectionView()->bounds().width(), 0, true);
  EXPECT_EQ(browser->title(), "1/2");
  EXPECT_EQ(currentPage(*browser)->imageView()->image(), good->image);
  EXPECT_EQ(box->web().log().count("/images/cat.png"), 1u);
}

TEST_F(PhotoBrowserTest, AnItemWithNothingClearsAReusedPage) {
  auto cell = std::make_shared<OVPhotoBrowserCell>(ui::Rect(0, 0, 375, 603));
  cell->setModel(picture("big.png"));
  // Makes sure there was a picture to clear; otherwise the null check below would pass without
  // proving anything.
  ASSERT_NE(cell->scrollView()->imageView()->image(), nullptr);
  cell->setModel(std::make_shared<OVPhotoBrowserModel>());
  EXPECT_EQ(cell->scrollView()->imageView()->image(), nullptr);
  // The zoom limit is reset along with the image, so the range of the previous picture does not
  // carry over.
  EXPECT_DOUBLE_EQ(cell->scrollView()->maximumZoomScale, 1);
}

TEST_F(PhotoBrowserTest, NeverOpensWithAnEmptySet) {
  auto browser = std::make_shared<OVPhotoBrowser>();
  OVPhotoBrowser::present(*root, browser);
  EXPECT_FALSE(presented());
}
