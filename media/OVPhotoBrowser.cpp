/*
 * Shows a list of photos as full-width pages under an "index/count" title, with a caption strip
 * that a tap folds down or up. The photos come from a JSON page request or from a caller that sets
 * them, and present wraps the browser in a navigation controller. Photos and index must be set
 * before the view loads, because viewDidLoad reads them once to fill the pages and choose the
 * first. From then on curIndex_ links the parts: the end of a swipe updates it, and the title and
 * caption are redrawn from it.
 */
#include "media/OVPhotoBrowser.h"

#include "app/Common/ImageCategory.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "media/OVPhotoBrowserCell.h"
#include "media/OVPhotoBrowserModel.h"
#include "media/OVPhotoBrowserView.h"
#include "platform/foundation/JSON.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextView.h"

namespace {

// Registration in viewDidLoad and the dequeue call must use the same identifier. Only
// OVPhotoBrowserCell is registered under it, which the static casts below depend on.
constexpr const char* kCellId = "cell";
// Height of the navigation and status bars above the pages.
constexpr double kBarsHeight = 64;
// The platform's default view animation length.
constexpr double kCaptionAnimationDuration = 0.2;

// Both resting places of the caption strip are measured from this height, so showAction can tell
// them apart by comparing y.
double screenHeight() {
  return ui::Screen::main().bounds().height();
}

// The index counts from 0 and the title from 1: index 1 of 5 photos gives "2/5".
std::string positionTitle(uint64_t index, size_t count) {
  return std::to_string(index + 1) + "/" + std::to_string(count);
}

// A caption field of a page's picture: none when missing or null.
std::optional<std::string> captionField(const ns::Value& picture, std::string_view key) {
  const ns::Value& v = picture[key];
  if (v.isNilOrNull())
    return std::nullopt;
  // A value that is not a string, such as a number, is still shown, as its description.
  return v.isString() ? v.string() : v.description();
}

}  // namespace

// Returns null for text that does not parse, a top level that is not a dictionary, or a "pictures"
// entry that is missing, not an array or empty.
std::shared_ptr<OVPhotoBrowser> OVPhotoBrowser::forPageRequest(const std::string& json) {
  auto parsed = ns::JSON::parse(json);
  if (!parsed.ok() || !parsed.value().isDictionary())
    return nullptr;
  // This and pictures are references into parsed, which therefore has to stay in scope while the
  // items are read.
  const ns::Value& request = parsed.value();
  const ns::Value& pictures = request["pictures"];
  if (!pictures.isArray() || pictures.count() == 0)
    return nullptr;
  std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos;
  for (const ns::Value& picture : pictures.items()) {
    auto item = std::make_shared<OVPhotoBrowserModel>();
    item->imgUrlStr = ov::dict::objectForNULLKey(picture, "url").description();
    item->imgInfo = captionField(picture, "desc");
    item->title = captionField(picture, "title");
    photos.push_back(std::move(item));
  }
  const int64_t index = request["index"].longLongValue();
  auto browser = std::make_shared<OVPhotoBrowser>();
  // An index outside the list opens the first photo: with three pictures, both -1 and 3 become 0.
  // The check needs photos.size(), so it comes before the vector is moved away.
  browser->setCurIndex(index < 0 || index >= static_cast<int64_t>(photos.size())
                           ? 0
                           : static_cast<uint64_t>(index));
  browser->setPhotos(std::move(photos));
  return browser;
}

void OVPhotoBrowser::present(ui::ViewController& from,
                             const std::shared_ptr<OVPhotoBrowser>& browser) {
  if (!browser || browser->photos().empty())
    return;
  // The title, the back button and the bar styling need a navigation bar, which the browser gets
  // only from this wrapper.
  auto nav = std::make_shared<ui::NavigationController>(browser);
  from.presentViewController(nav, true);
}

void OVPhotoBrowser::viewDidLoad() {
  auto root = view();
  root->setBackgroundColor(ui::Color::rgb255(45, 45, 45, 1.0));

  if (auto nav = navigationController()) {
    ui::TextAttributes title;
    title.foregroundColor = ui::Color::whiteColor();
    title.font = ui::Font::boldSystemFontOfSize(22);
    nav->navigationBar()->setTitleTextAttributes(title);
    nav->navigationBar()->setBackgroundImage(
        ov::image::createImageWithColor(ui::Color::rgb255(59, 59, 59, 0.5)),
        ui::BarMetrics::Default);
  }

  auto back = ui::Button::buttonWithType(ui::Button::Type::Custom);
  back->setFrame(ui::Rect(0, 0, 65, 65));
  back->setImage(ui::Image::named("ms_back_white.png"), ui::kControlStateNormal);
  // The back button and the tap recogniser are held by this controller, so their shared close
  // action refers to it weakly to avoid a cycle.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto close = [weak] {
    if (auto self = std::static_pointer_cast<OVPhotoBrowser>(weak.lock()))
      self->actionBack();
  };
  back->addTarget(this, [close](ui::Control&) { close(); },
                  ui::kControlEventTouchUpInside);
  // The negative space pulls the wide button towards the left edge.
  navigationItem().setLeftBarButtonItems(
      {ui::BarButtonItem::fixedSpace(-30), std::make_shared<ui::BarButtonItem>(back)});

  ui::Rect bounds = root->bounds();
  layout_ = std::make_shared<ui::CollectionViewFlowLayout>();
  layout_->minimumInteritemSpacing = 0;
  layout_->minimumLineSpacing = 0;
  layout_->scrollDirection = ui::CollectionViewFlowLayout::ScrollDirection::Horizontal;
  // One item is as wide as the view, and all spacing is zero, so page n starts at n * width and
  // paging stops exactly on a photo. A 375 by 667 view gives pages of 375 by 603.
  layout_->itemSize = ui::Size{bounds.width(), bounds.height() - kBarsHeight};
  layout_->sectionInset = ui::EdgeInsets{};

  collectionView_ =
      std::make_shared<ui::CollectionView>(ui::Rect(0, 0, bounds.width(), bounds.height()), layout_);
  collectionView_->setBackgroundColor(ui::Color::clearColor());
  auto self = std::static_pointer_cast<OVPhotoBrowser>(shared_from_this());
  // Weak, since the controller owns the collection view.
  collectionView_->setDataSource(std::weak_ptr<ui::CollectionViewDataSource>(self));
  collectionView_->setDelegate(std::weak_ptr<ui::CollectionViewDelegate>(self));
  collectionView_->pagingEnabled = true;
  collectionView_->registerClass<OVPhotoBrowserCell>(kCellId);
  root->addSubview(collectionView_);
  collectionView_->reloadData();
  // Needs the items that reloadData has just loaded. It is not animated, so the browser opens
  // directly on the chosen photo.
  if (curIndex_ < photos_.size())
    collectionView_->scrollToItemAtIndexPath(ui::IndexPath::forItem(static_cast<int64_t>(curIndex_), 0),
                                             false);

  showTitle();

  showTextBtn_ = ui::Button::buttonWithType(ui::Button::Type::Custom);
  // Spans the full width and starts unfolded, with its lower edge on the bottom of the screen.
  showTextBtn_->setFrame(
      ui::Rect(0, screenHeight() - kCaptionHeight, bounds.width(), kCaptionHeight));
  showTextBtn_->setBackgroundColor(ui::Color::grey(0, 0.8));
  showTextBtn_->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto s = std::static_pointer_cast<OVPhotoBrowser>(weak.lock()))
          s->showAction();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(showTextBtn_);
  // Must follow the creation of showTextBtn_, because fillText returns at once without it.
  fillText();

  // A single tap closes the browser, but only once a page's double tap
  // (zoom) has failed; the pages hand their recogniser over as they appear.
  singleTap_ = std::make_shared<ui::TapGestureRecognizer>();
  singleTap_->numberOfTapsRequired = 1;
  singleTap_->delaysTouchesBegan = true;
  singleTap_->addTarget(this, [close](ui::GestureRecognizer&) { close(); });
  root->addGestureRecognizer(singleTap_);
  // The opening page may have no cell yet. The link is then left out here, and
  // scrollViewDidEndDecelerating makes it for the pages swiped to.
  if (auto cell = std::dynamic_pointer_cast<OVPhotoBrowserCell>(collectionView_->cellForItemAtIndexPath(
          ui::IndexPath::forItem(static_cast<int64_t>(curIndex_), 0)));
      cell && cell->scrollView())
    singleTap_->requireGestureRecognizerToFail(cell->scrollView()->doubleTap());
}

void OVPhotoBrowser::showTitle() {
  setTitle(positionTitle(curIndex_, photos_.size()));
}

// Inside a navigation controller the whole wrapper is dismissed; a browser presented on its own
// dismisses itself.
void OVPhotoBrowser::actionBack() {
  if (auto nav = navigationController())
    nav->dismissViewControllerAnimated(true);
  else
    dismissViewControllerAnimated(true);
}

int64_t OVPhotoBrowser::collectionViewNumberOfItemsInSection(ui::CollectionView&, int64_t) {
  return static_cast<int64_t>(photos_.size());
}

std::shared_ptr<ui::CollectionViewCell> OVPhotoBrowser::collectionViewCellForItemAtIndexPath(
    ui::CollectionView& collection,
    const ui::IndexPath& ip) {
  auto cell = std::static_pointer_cast<OVPhotoBrowserCell>(
      collection.dequeueReusableCellWithReuseIdentifier(kCellId, ip));
  if (!cell)
    return nullptr;
  auto row = static_cast<size_t>(ip.item());
  // A row outside the list leaves the cell without a new frame or model. The cast turns a negative
  // item into a huge number, which fails this test too.
  if (row < photos_.size()) {
    cell->setFrame(collection.layoutFrameForItemAtIndexPath(ip));
    cell->setModel(photos_[row]);
  }
  return cell;
}

std::optional<ui::EdgeInsets> OVPhotoBrowser::collectionViewLayoutInsetForSectionAtIndex(
    ui::CollectionView&,
    Layout&,
    int64_t) {
  // Matches the layout's zero sectionInset; any inset would shift the pages off the paging steps.
  return ui::EdgeInsets{};
}

void OVPhotoBrowser::scrollViewDidEndDecelerating(ui::ScrollView&) {
  auto visible = collectionView_->visibleCells();
  if (visible.empty())
    return;
  auto cell = std::static_pointer_cast<OVPhotoBrowserCell>(visible.back());
  // curIndex_ has to change before showTitle and fillText, which both read it. If the cell has no
  // index path, the old index stays.
  if (auto ip = collectionView_->indexPathForCell(cell.get()))
    curIndex_ = static_cast<uint64_t>(ip->item());
  // Repeated for the page now on screen, as each page's scroll view has its own double tap
  // recogniser.
  if (singleTap_ && cell->scrollView())
    singleTap_->requireGestureRecognizerToFail(cell->scrollView()->doubleTap());
  showTitle();
  fillText();
}

void OVPhotoBrowser::fillText() {
  if (!showTextBtn_ || curIndex_ >= photos_.size())
    return;
  auto& item = *photos_[curIndex_];
  // A missing caption takes part in the check as the text "(null)". Whatever isLegalString turns
  // down hides the strip, even when the photo has a title.
  std::string text = item.imgInfo.value_or("(null)");
  if (!ov::str::isLegalString(ns::Value(text)))
    text.clear();
  if (text.empty()) {
    showTextBtn_->setHidden(true);
    return;
  }
  // The strip is filled anew for each photo, so the former arrow, title and text go first. The
  // loop runs over a copy because every removal changes the list of subviews.
  auto old = showTextBtn_->subviews();
  for (auto& v : old)
    v->removeFromSuperview();
  showTextBtn_->setHidden(false);
  double width = showTextBtn_->frame().width();
  double height = showTextBtn_->frame().height();

  iconImgView_ = std::make_shared<ui::ImageView>(ui::Rect(0, 5, 11, 6));
  iconImgView_->setImage(ui::Image::named("ms_arrow_down_icon.png"));
  iconImgView_->setCenter(ui::Point{width / 2, iconImgView_->center().y});
  showTextBtn_->addSubview(iconImgView_);

  // Written into the model itself, so the title can be dereferenced below and is an empty string
  // from then on.
  if (!item.title)
    item.title = std::string();
  ui::Font font = ui::Font::systemFontOfSize(15);
  // The huge width limit keeps a long title from wrapping when it is measured.
  ui::Size measured = ov::str::qdSizeWithFont(*item.title, font, ui::Size{1e9, 30},
                                              ui::LineBreakMode::WordWrapping);
  // The arrow spans y 5 to 11, so adding its top margin again below it gives 11 + 5 = 16.
  double labelY = iconImgView_->frame().maxY() + iconImgView_->frame().y();
  double labelHeight = 30;
  if (!item.title->empty()) {
    auto label = std::make_shared<ui::Label>(ui::Rect(10, labelY, measured.width, labelHeight));
    label->setText(*item.title);
    label->setFont(font);
    label->setTextColor(ui::Color::whiteColor());
    showTextBtn_->addSubview(label);
  } else {
    // Without a title a gap of 10 takes the label's place.
    labelHeight = 10;
  }

  // The text starts at 16 + 30 = 46 below a title and at 16 + 10 = 26 without one, and fills the
  // rest of the strip but for 5 points at the bottom.
  double textY = labelY + labelHeight;
  auto textView =
      std::make_shared<ui::TextView>(ui::Rect(10, textY, width - 20, height - textY - 5));
  textView->editable = false;
  textView->setText(text);
  textView->setFont(font);
  textView->setTextColor(ui::Color::whiteColor());
  textView->setBackgroundColor(ui::Color::clearColor());
  showTextBtn_->addSubview(textView);
}

void OVPhotoBrowser::showAction() {
  if (!showTextBtn_)
    return;
  double h = showTextBtn_->frame().height();
  // The state is read from the position, with 20 points of tolerance. On a screen of 667 with a
  // strip of 150, unfolded means y = 517, and anything above 537 counts as collapsed. This holds
  // while kCollapsedVisible is less than h - 20.
  bool collapsed = showTextBtn_->frame().y() > screenHeight() - h + 20;
  double y = collapsed ? screenHeight() - h : screenHeight() - kCollapsedVisible;
  // Local copies keep the button and arrow alive for the animation, even if fillText replaces
  // iconImgView_ meanwhile.
  auto btn = showTextBtn_;
  auto icon = iconImgView_;
  double width = view()->bounds().width();
  ui::View::animateWithDuration(kCaptionAnimationDuration, [btn, icon, y, h, width,
                                                                      collapsed] {
    // Only y changes the look: the strip keeps its height and slides down past the screen's edge,
    // so its contents need no new layout.
    btn->setFrame(ui::Rect(0, y, width, h));
    if (icon)
      icon->setImage(
          ui::Image::named(collapsed ? "ms_arrow_down_icon.png" : "ms_arrow_up_icon.png"));
  });
}
