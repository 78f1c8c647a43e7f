#include "chat/kit/QuilMessageReadManager.h"

#include "chat/CustomMessageExt.h"
#include "chat/kit/QuilMessageModel.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXMessage.h"
#include "media/OVPhotoBrowser.h"
#include "media/OVPhotoBrowserCell.h"
#include "media/OVPhotoBrowserModel.h"
#include "media/OVPhotoBrowserView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"

namespace {

// The chat's photo browser: a page shows its picture decoded off the main
// thread at the page's size (x the screen's scale), never the encoded picture
// (which the page's view would decode on the main thread); until then it
// shows nothing. The decoded pixels keep the picture's size in points, so
// fitting and zooming are the picture's. A page that goes off screen lets its
// pixels go, and a reused page drops the late answer of its earlier picture.
class QuilPhotoBrowser : public OVPhotoBrowser {
 public:
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView& collection,
      const ui::IndexPath& ip) override {
    auto cell = OVPhotoBrowser::collectionViewCellForItemAtIndexPath(collection, ip);
    auto pageCell = std::dynamic_pointer_cast<OVPhotoBrowserCell>(cell);
    auto page = pageCell ? pageCell->scrollView() : nullptr;
    auto item = pageCell ? pageCell->model() : nullptr;
    if (!page || !item || !item->image || !item->image->isEncoded())
      return cell;
    const auto picture = item->image;
    page->imageView()->setImage(nullptr);
    ui::Size box = page->bounds().size;
    if (box.width <= 0 || box.height <= 0)
      box = ui::Screen::main().bounds().size;
    std::weak_ptr<OVPhotoBrowserCell> weakCell = pageCell;
    std::weak_ptr<OVPhotoBrowserModel> weakItem = item;
    picture->decodeForDisplay(
        box, ui::Screen::main().scale(),
        [weakCell, weakItem, picture](std::shared_ptr<ui::Image> shown, const ns::Error&) {
          auto cell = weakCell.lock();
          auto item = weakItem.lock();
          if (!cell || !item || cell->model() != item || !shown)
            return;
          auto page = cell->scrollView();
          if (!page)
            return;
          page->imageView()->setImage(ui::ImageView::shownAtPictureSize(shown, *picture));
          page->makeSize();
        });
    return cell;
  }

  void collectionViewDidEndDisplayingCellForItemAtIndexPath(
      ui::CollectionView&,
      ui::CollectionViewCell& cell,
      const ui::IndexPath&) override {
    auto* pageCell = dynamic_cast<OVPhotoBrowserCell*>(&cell);
    if (auto page = pageCell ? pageCell->scrollView() : nullptr)
      page->imageView()->setImage(nullptr);
  }
};

}  // namespace

QuilMessageReadManager& QuilMessageReadManager::defaultManager() {
  static auto* manager = new QuilMessageReadManager();
  return *manager;
}

bool QuilMessageReadManager::prepareMessageAudioModel(
    const std::shared_ptr<QuilMessageModel>& model,
    const Update& update) {
  if (!model)
    return false;
  auto previous = playing_;
  if (previous && model->isMediaPlaying && previous->messageId == model->messageId) {
    // A tap on the playing message stops it.
    model->isMediaPlaying = false;
    previous->isMediaPlaying = false;
    playing_.reset();
    if (update)
      update(previous, nullptr);
    return false;
  }
  if (previous)
    previous->isMediaPlaying = false;
  model->isMediaPlaying = true;
  playing_ = model;
  if (!model->isMediaPlayed) {
    model->isMediaPlayed = true;
    if (model->message) {
      ns::Value ext = model->message->ext();
      if (!ext.isDictionary())
        ext = ns::Value::dict();
      ext.set(CustomMessageExt::kIsPlayedKey, true);
      model->message->setExt(ext);
      if (auto chat = QXClient::sharedClient().chatManager())
        chat->updateMessage(model->message);
    }
  }
  if (update)
    update(previous, model);
  return true;
}

std::shared_ptr<QuilMessageModel> QuilMessageReadManager::stopMessageAudioModel() {
  auto model = std::move(playing_);
  playing_.reset();
  if (model)
    model->isMediaPlaying = false;
  return model;
}

void QuilMessageReadManager::showBrowserWithImages(
    ui::ViewController& from,
    const std::vector<std::shared_ptr<ui::Image>>& images,
    size_t index) {
  if (images.empty())
    return;
  std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos;
  for (const auto& image : images) {
    auto photo = std::make_shared<OVPhotoBrowserModel>();
    photo->image = image;
    photos.push_back(std::move(photo));
  }
  auto browser = std::make_shared<QuilPhotoBrowser>();
  browser->setPhotos(std::move(photos));
  browser->setCurIndex(index < images.size() ? index : 0);
  OVPhotoBrowser::present(from, browser);
}
