#include "chat/kit/QuilMessageReadManager.h"

#include "chat/CustomMessageExt.h"
#include "chat/kit/QuilMessageModel.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXMessage.h"
#include "media/OVPhotoBrowser.h"
#include "media/OVPhotoBrowserModel.h"
#include "platform/foundation/Value.h"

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
  auto browser = std::make_shared<OVPhotoBrowser>();
  browser->setPhotos(std::move(photos));
  browser->setCurIndex(index < images.size() ? index : 0);
  OVPhotoBrowser::present(from, browser);
}
