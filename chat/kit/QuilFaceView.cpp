/*
 * Lays out the emoji panel and forwards its taps to a delegate. The constructor, setBigEmotions
 * and selectTab all finish with layoutTabs and then layoutPages, which throw away the old buttons
 * and build new ones from selectedTab_ and bigEmotions_. Buttons carry a plain function and an
 * index, so they must be rebuilt whenever the list behind that index changes. Taps end in the
 * select, delete and send methods, which do nothing once the delegate is gone.
 */
#include "chat/kit/QuilFaceView.h"

#include <cmath>

#include "chat/kit/QuilEmoji.h"
#include "chat/kit/QuilEmotion.h"
#include "chat/kit/QuilUIResource.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"

namespace {
// One of the 21 places goes to the delete key, leaving 20 faces a page.
constexpr int kFacesPerPage = QuilFaceView::kFaceRows * QuilFaceView::kFaceColumns - 1;
constexpr int kEmotionsPerPage = QuilFaceView::kEmotionRows * QuilFaceView::kEmotionColumns;
}  // namespace

QuilFaceView::QuilFaceView(const ui::Rect& frame) : ui::View(frame) {
  const double W = frame.width();
  const double H = frame.height();
  // Has to exist before layoutPages runs at the end of the constructor, which fills it and reads
  // its size.
  pageView = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, H - kBottomBarHeight));
  pageView->pagingEnabled = true;
  pageView->showsHorizontalScrollIndicator = false;
  pageView->setBackgroundColor(ui::Color::clearColor());
  addSubview(pageView);

  sendButton = button(
      ui::Rect(W - kSendButtonWidth, H - kBottomBarHeight, kSendButtonWidth, kBottomBarHeight),
      [](QuilFaceView& v, int) { v.sendFace(); }, 0);
  sendButton->setTitle(std::string(kSendTitle), ui::kControlStateNormal);
  sendButton->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  sendButton->setBackgroundColor(ui::Color::rgb255(0, 122, 255));
  addSubview(sendButton);

  layoutTabs();
  layoutPages();
}

// The action is a plain function pointer, so lambdas passed here can't capture anything; they get
// the panel and `index` as arguments. Buttons without a use for the index pass 0.
std::shared_ptr<ui::Button> QuilFaceView::button(const ui::Rect& frame,
                                                 void (*action)(QuilFaceView&, int),
                                                 int index) {
  auto b = std::make_shared<ui::Button>(frame);
  // The panel owns its buttons, so a button's action never outlives it.
  b->addTarget(
      this,
      [this, action, index](ui::Control&) {
        // Keeps the panel alive until the action returns, even if the delegate releases it
        // meanwhile.
        auto keep = weak_from_this().lock();
        action(*this, index);
      },
      ui::kControlEventTouchUpInside);
  return b;
}

void QuilFaceView::setBigEmotions(std::vector<std::shared_ptr<QuilEmotion>> emotions) {
  bigEmotions_.clear();
  // Null entries are dropped here because layoutPages dereferences every stored emotion.
  for (auto& e : emotions)
    if (e)
      bigEmotions_.push_back(std::move(e));
  // Without big emotions the second tab disappears, so the selection must return to the faces.
  if (bigEmotions_.empty())
    selectedTab_ = 0;
  layoutTabs();
  layoutPages();
}

void QuilFaceView::selectTab(int tab) {
  // Tapping the current tab does nothing, so its pages keep their scroll position. The size check
  // also refuses tab 1 while there are no big emotions.
  if (tab < 0 || tab >= static_cast<int>(tabButtons.size()) || tab == selectedTab_)
    return;
  selectedTab_ = tab;
  layoutTabs();
  layoutPages();
}

void QuilFaceView::layoutTabs() {
  for (auto& b : tabButtons)
    b->removeFromSuperview();
  tabButtons.clear();
  const double H = frame().height();
  const int count = bigEmotions_.empty() ? 1 : 2;
  for (int i = 0; i < count; ++i) {
    auto tab = button(
        ui::Rect(i * kSendButtonWidth, H - kBottomBarHeight, kSendButtonWidth, kBottomBarHeight),
        [](QuilFaceView& v, int t) { v.selectTab(t); }, i);
    if (i == 0)
      tab->setImage(ui::Image::named(QuilEmoji::faces().front().code), ui::kControlStateNormal);
    else
      tab->setTitle(std::string(kBigEmotionTabTitle), ui::kControlStateNormal);
    tab->setTitleColor(ui::Color::darkGrayColor(), ui::kControlStateNormal);
    // The selection is shown only through what is set here, which is why selectTab rebuilds the
    // tabs as well as the pages.
    tab->setSelected(i == selectedTab_);
    tab->setBackgroundColor(i == selectedTab_ ? ui::Color::grey(0.9) : ui::Color::clearColor());
    addSubview(tab);
    tabButtons.push_back(tab);
  }
}

void QuilFaceView::layoutPages() {
  pageView->removeAllSubviews();
  const double W = pageView->frame().width();
  const double H = pageView->frame().height();
  int pages = 0;
  if (selectedTab_ == 0) {
    const auto& faces = QuilEmoji::faces();
    const int count = static_cast<int>(faces.size());
    // Rounds up: 43 faces give (43 + 19) / 20 = 3 pages, the last one holding 3 faces.
    pages = std::max(1, (count + kFacesPerPage - 1) / kFacesPerPage);
    const double cw = W / kFaceColumns;
    const double ch = H / kFaceRows;
    for (int page = 0; page < pages; ++page) {
      for (int slot = 0; slot < kFacesPerPage + 1; ++slot) {
        const int row = slot / kFaceColumns;
        const int col = slot % kFaceColumns;
        // Pages lie side by side, each W wide. With W = 350, slot 9 of page 1 is in row 1, column
        // 2, at x = 350 + 2 * 50 = 450.
        const ui::Rect cell(page * W + col * cw, row * ch, cw, ch);
        // Slot 20 is row 2, column 6, the bottom right corner.
        if (slot == kFacesPerPage) {
          auto del = button(
              cell, [](QuilFaceView& v, int) { v.deleteFace(); }, 0);
          del->setImage(ui::Image::named(QuilUIResource::imageName(kDeleteImage)),
                        ui::kControlStateNormal);
          pageView->addSubview(del);
          continue;
        }
        const int index = page * kFacesPerPage + slot;
        // Must not be a break: on a part-filled last page the loop still has to reach slot 20 to
        // add the delete key.
        if (index >= count)
          continue;
        auto face = button(
            cell,
            [](QuilFaceView& v, int i) {
              // Looks the face up again by index, which is sound because the table is static and
              // doesn't change.
              v.selectFace(QuilEmoji::faces()[static_cast<size_t>(i)].code);
            },
            index);
        // The kit's face images are named after their codes.
        face->setImage(ui::Image::named(faces[static_cast<size_t>(index)].code),
                       ui::kControlStateNormal);
        face->setAccessibilityIdentifier(faces[static_cast<size_t>(index)].code);
        pageView->addSubview(face);
      }
    }
  } else {
    const int count = static_cast<int>(bigEmotions_.size());
    // Big emotions have no delete key, so all 8 places are used. With ten of them there are (10 +
    // 7) / 8 = 2 pages, and index 9 falls on page 1, slot 1.
    pages = std::max(1, (count + kEmotionsPerPage - 1) / kEmotionsPerPage);
    const double cw = W / kEmotionColumns;
    const double ch = H / kEmotionRows;
    for (int index = 0; index < count; ++index) {
      const int page = index / kEmotionsPerPage;
      const int slot = index % kEmotionsPerPage;
      const ui::Rect cell(page * W + (slot % kEmotionColumns) * cw, (slot / kEmotionColumns) * ch,
                          cw, ch);
      auto b = button(
          cell,
          [](QuilFaceView& v, int i) { v.selectEmotion(v.bigEmotions_[static_cast<size_t>(i)]); },
          index);
      const auto& e = bigEmotions_[static_cast<size_t>(index)];
      b->setImage(ui::Image::named(e->emotionThumbnail), ui::kControlStateNormal);
      b->setTitle(e->emotionTitle, ui::kControlStateNormal);
      b->setTitleColor(ui::Color::darkGrayColor(), ui::kControlStateNormal);
      pageView->addSubview(b);
    }
  }
  // The content is as wide as all pages together, so paging can reach the last one. The offset
  // goes back to the first page because the new content may have fewer pages than the old.
  pageView->setContentSize({pages * W, H});
  pageView->setContentOffset({0, 0});
}

void QuilFaceView::selectFace(const std::string& code) {
  if (auto d = delegate.lock())
    d->selectedFacialView(code, false);
}

void QuilFaceView::deleteFace() {
  if (auto d = delegate.lock())
    d->selectedFacialView(std::string(), true);
}

void QuilFaceView::sendFace() {
  if (auto d = delegate.lock())
    d->sendFace();
}

void QuilFaceView::selectEmotion(const std::shared_ptr<QuilEmotion>& emotion) {
  if (!emotion)
    return;
  if (auto d = delegate.lock())
    d->sendFaceWithEmotion(emotion);
}
