/*
 * Builds a paging scroll view with one picture page per path and keeps the page callback, the page
 * control and the closing button in step with its offset. The factory creates the guide first and
 * fills it afterwards. Scrolling goes through the page arithmetic to those three, and a change of
 * the page control goes the other way and moves the scroll view. Button actions meet in one runner
 * that hands guideBlock the action code and the guide.
 */
#include "app/QDGuideView.h"

#include <cmath>

#include "app/Common/QDPageControl.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"

// The build step calls shared_from_this, which works only once a shared_ptr owns the guide, so it
// cannot move into the constructor. A guide made by the constructor alone has no pages.
std::shared_ptr<QDGuideView> QDGuideView::initWithFrameAndType(
    const ui::Rect& frame,
    int64_t type,
    const std::vector<std::string>& paths) {
  auto guide = std::make_shared<QDGuideView>(frame);
  guide->build(type, paths);
  return guide;
}

QDGuideView::QDGuideView(const ui::Rect& frame) : ui::View(frame) {}

// With a width of 320, offset 159 gives floor(-1/320) + 1 = 0 and offset 160 gives 0 + 1 = 1.
// Floor is needed because a plain cast would truncate -1/320 to 0 and answer page 1 too early. The
// result is not clamped to the number of pages.
int64_t QDGuideView::pageForOffset(double offsetX, double width) {
  if (width <= 0) return 0;
  return static_cast<int64_t>(std::floor((offsetX - width / 2) / width)) + 1;
}

double QDGuideView::bottomMargin() {
  const auto& screen = ui::Screen::main();
  struct Margin {
    double w, h, margin;
  };
  static constexpr Margin kMargins[] = {
      {640, 960, 30}, {640, 1136, 60}, {750, 1334, 80}, {1242, 2208, 90}};
  for (const auto& m : kMargins)
    if (screen.modeIs(m.w, m.h)) return m.margin;
  return 60;
}

void QDGuideView::build(int64_t type, const std::vector<std::string>& paths) {
  type_ = type;
  mutPicsArry = paths;
  const double w = frame().size.width;
  const double h = frame().size.height;
  const auto n = static_cast<int64_t>(paths.size());
  setBackgroundColor(ui::Color::whiteColor());

  myScrollView = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, w, h});
  myScrollView->setBackgroundColor(ui::Color::clearColor());
  myScrollView->pagingEnabled = true;
  myScrollView->setContentSize({static_cast<double>(n) * w, h});
  myScrollView->showsHorizontalScrollIndicator = false;
  myScrollView->bounces = false;
  myScrollView->setScrollDelegate(
      std::static_pointer_cast<QDGuideView>(shared_from_this()));
  addSubview(myScrollView);

  // The guide owns the controls that store these handlers, so a strong capture would form a cycle
  // and keep the guide alive for good.
  std::weak_ptr<QDGuideView> weak = std::static_pointer_cast<QDGuideView>(shared_from_this());
  pageControl = std::make_shared<QDPageControl>(ui::Rect{0, -10, w, 14});
  pageControl->setNumberOfPages(n);
  pageControl->setCurrentPage(0);
  pageControl->addTarget(
      this,
      [weak](ui::Control& c) {
        if (auto self = weak.lock()) self->spacePageControl(static_cast<ui::PageControl&>(c));
      },
      ui::kControlEventValueChanged);

  for (int64_t i = 0; i < n; ++i) {
    auto image = ui::Image::withContentsOfFile(paths[static_cast<size_t>(i)]);
    // A picture that cannot be read leaves its page blank but keeps the page
    // (and the closing button on the last one).
    double iw = w, ih = h;
    if (image && image->size().width > 0 && image->size().height > 0) {
      const auto size = image->size();
      // The tighter side sets the scale: on a 320 by 480 page a 640 by 480 picture has 0.67 <
      // 1.33, so the scale is 320/640 = 0.5 and the picture becomes 320 by 240, with its top at
      // 120.
      double scale = (w / h < size.width / size.height) ? w / size.width : h / size.height;
      iw = size.width * scale;
      ih = size.height * scale;
    }
    auto page = std::make_shared<ui::ImageView>(
        ui::Rect{static_cast<double>(i) * w + (w - iw) / 2, (h - ih) / 2, iw, ih});
    page->setImage(image);
    page->setUserInteractionEnabled(true);
    myScrollView->addSubview(page);

    if (i == n - 1) {
      logGo = std::make_shared<ui::Button>();
      // The position is relative to the fitted picture, not to the whole page. For a 320 by 240
      // picture and a margin of 60 the button lies at x 85, y 130.
      logGo->setFrame({(iw - kGoButtonWidth) / 2, ih - kGoButtonHeight - bottomMargin(),
                       kGoButtonWidth, kGoButtonHeight});
      logGo->setBackgroundColor(ui::Color::clearColor());
      // A single page has nothing to swipe to: its button shows at once.
      logGo->setHidden(n > 1);
      logGo->addTarget(
          this,
          [weak](ui::Control&) {
            if (auto self = weak.lock()) self->logGoAction();
          },
          ui::kControlEventTouchUpInside);
      page->addSubview(logGo);
    }
  }
}

// The callback hears each scroll event, so it can get the same page many times in a row.
void QDGuideView::scrollViewDidScroll(ui::ScrollView& scrollView) {
  const double w = frame().size.width;
  const int64_t page = pageForOffset(scrollView.contentOffset().x, w);
  if (pageBlock) pageBlock(page);
  if (pageControl) pageControl->setCurrentPage(page);
  // Shown once the last page is reached (page 2 of the usual three).
  if (logGo && page >= static_cast<int64_t>(mutPicsArry.size()) - 1) logGo->setHidden(false);
}

void QDGuideView::spacePageControl(ui::PageControl& control) {
  if (!myScrollView) return;
  myScrollView->setContentOffset(
      {static_cast<double>(control.currentPage()) * frame().size.width, 0}, false);
}

void QDGuideView::runGuideBlock(int64_t action) {
  if (!guideBlock) return;
  // This strong reference keeps the guide alive until the block returns, even when the block drops
  // the last other one.
  auto self = std::static_pointer_cast<QDGuideView>(shared_from_this());
  auto block = guideBlock;  // the block may replace itself
  block(action, self);
}

void QDGuideView::logGoAction() {
  runGuideBlock(kGuideActionGo);
}

void QDGuideView::logBtnAction() {
  runGuideBlock(kGuideActionLogin);
}

void QDGuideView::regBtnAction() {
  runGuideBlock(kGuideActionRegister);
}
