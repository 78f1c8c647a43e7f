// What the parent does on the chat screen beyond typing: taps on messages,
// the long-press menu, voice recording, the more panel with the image
// picker and the movie conversion, and the chatroom join and its events.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>

#include "app/GlobalUtils.h"
#include "app/TVorClick.h"
#include "chat/CustomMessageExt.h"
#include "chat/QuilChatToolbar.h"
#include "chat/QuilMessageCell.h"
#include "chat/QuilMessageViewController.h"
#include "chat/kit/QuilHint.h"
#include "chat/kit/QuilMessageModel.h"
#include "chat/kit/QuilMessageReadManager.h"
#include "chat/kit/QuilRecordView.h"
#include "chat/kit/QuilUIResource.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXChatroom.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXError.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "platform/av/AssetExportSession.h"
#include "platform/av/AudioSession.h"
#include "platform/av/Authorization.h"
#include "platform/av/MoviePlayerViewController.h"
#include "platform/av/PhotoLibrary.h"
#include "platform/av/URLAsset.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "chat/QuilBubbleView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Pasteboard.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TableView.h"

namespace {

// The chatroom error the core answers for a chatroom already joined.
constexpr int32_t kChatroomAlreadyJoined = 701;

// The key goes to the kit's string table. It returns a fresh string, so callers may capture or
// change the result.
std::string kitText(const char* key) {
  return QuilUIResource::localizedString(key);
}

// A kit text with its "%@" places filled in order (missing ones dropped).
std::string kitFormat(const char* key, const std::vector<std::string>& args) {
  // Arguments are copied straight into the output and not scanned again, so a user name that
  // itself holds "%@" cannot take the next argument's place. With the text "%@ in %@" and the
  // single argument "amy" the result is "amy in ", the second place being dropped.
  std::string text = kitText(key);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // At the last character the comparison covers just that one character, so a lone "%" at the
    // end is copied as it is.
    if (text.compare(i, 2, "%@") == 0) {
      if (next < args.size())
        out += args[next++];
      // Steps over the "@"; the loop's own increment steps over the "%".
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A plain path from a file URL or a path.
std::string pathOfURL(const std::string& url) {
  constexpr std::string_view kFileScheme = "file://";
  if (url.compare(0, kFileScheme.size(), kFileScheme) == 0)
    return url.substr(kFileScheme.size());
  return url;
}

// Null when the row has no message or its body carries no file, so each caller has to test the
// result. The pointer is borrowed: the model's message owns the body and must outlive its use.
QXFileMessageBody* fileBody(const QuilMessageModel& model) {
  return model.message ? dynamic_cast<QXFileMessageBody*>(model.message->body().get()) : nullptr;
}

// The local file of an image row: the body's local path, the model's file
// path when the model has no message.
std::string imageLocalPath(const QuilMessageModel& model) {
  if (!model.message)
    return model.fileURLPath;
  auto* body = fileBody(model);
  // A message whose body is not a file body gives an empty path, which the tap handler takes as
  // "nothing stored yet" and answers with a download.
  return body ? body->localPath() : "";
}

// Decides whether a tap on an image row is left alone. The picture list of the browser uses a
// different test, the card's uiKind, so a change to one rule does not carry over to the other.
bool isShareImage(const QuilMessageModel& model) {
  return model.message && CustomMessageExt::opensOnTap(model.message->ext(), true);
}

// A download's completion holds its row weakly: the row holds the message,
// and the message the completion until it reports (a download cut short by a
// logout never does). The row now showing the message: the one tapped while
// the screen keeps it, else the one a reload put in its place, or null once
// the message has left the screen.
std::shared_ptr<QuilMessageModel> rowNow(const QuilMessageViewController& screen,
                                         const std::weak_ptr<QuilMessageModel>& tapped,
                                         const std::string& id) {
  // While anything still holds the tapped model there is no need to search, and the caller gets
  // the very row that was tapped.
  if (auto model = tapped.lock())
    return model;
  // A reload replaces the model object but keeps the message id, so the id is what finds the new
  // row. Time rows hold a string, for which get_if gives null, and are passed over.
  for (const auto& row : screen.dataArray) {
    const auto* model = std::get_if<std::shared_ptr<QuilMessageModel>>(&row);
    if (model && *model && (*model)->messageId == id)
      return *model;
  }
  return nullptr;
}

}  // namespace

// --- hints ---

void QuilMessageViewController::showHint(const std::string& text) {
  QuilHint::showHint(text);
}

// This HUD is not kept in hud_, so a later hideHud leaves it alone. It goes away by its own timer
// and takes itself off the view.
void QuilMessageViewController::showTextHud(const std::string& text, double seconds) {
  auto hud = std::make_shared<ui::ProgressHUD>(view());
  hud->mode = ui::ProgressHUD::Mode::Text;
  hud->labelText = text;
  hud->removeFromSuperViewOnHide = true;
  view()->addSubview(hud);
  hud->show(true);
  hud->hide(true, seconds);
}

// At most one progress HUD is tracked. The earlier one is hidden first, since overwriting hud_
// would leave it on the view with no handle to hide it by.
void QuilMessageViewController::showHudInView(const std::string& text) {
  hideHud();
  hud_ = ui::ProgressHUD::showHUDAddedTo(view(), true);
  hud_->labelText = text;
  hud_->removeFromSuperViewOnHide = true;
  hud_->show(true);
}

// Does nothing when no HUD is up, so completions may call it without checking. Dropping the handle
// right after the hide means that a second call cannot touch a HUD already on its way out.
void QuilMessageViewController::hideHud() {
  if (hud_)
    hud_->hide(true);
  hud_.reset();
}

// Runs inside the destructor, when weak handles to the screen no longer lock. Completions that
// arrive from here on therefore find no screen, and shared_from_this must not be used in this
// method.
void QuilMessageViewController::tearDownActions() {
  auto devices = QuilAudioDeviceManager::sharedInstance();
  devices->stopPlaying();
  // The screen is going: a delegate that no longer locks was this screen.
  if (!devices->delegate.lock())
    devices->delegate.reset();
  // Dismissed without animation, since the screen that presented the picker is being destroyed.
  if (imagePicker_)
    imagePicker_->dismissPicker(false);
  imagePicker_.reset();
}

// Reports the message as opened by passing true. Pictures, videos and voice are acknowledged by
// the screen's own rule only with that flag, so each tap path has to come through here once its
// content is about to be shown or played.
void QuilMessageViewController::sendReadAckForModel(const std::shared_ptr<QuilMessageModel>& model) {
  if (!model || !model->message)
    return;
  _sendHasReadResponseForMessages({model->message}, true);
}

// --- taps ---

void QuilMessageViewController::messageCellSelected(const std::shared_ptr<QuilMessageModel>& model) {
  if (!model)
    return;
  // The delegate is asked before the body type is looked at. Both nullopt and false fall through
  // to the default handling; true ends the tap here, and the receipt is still sent because the
  // message counts as opened.
  if (auto d = delegate.lock())
    if (d->messageViewControllerDidSelectMessageModel(*this, model).value_or(false)) {
      sendReadAckForModel(model);
      return;
    }
  switch (model->bodyType) {
    case QXMessageBodyTypeImage:
      if (!isShareImage(*model))
        _imageMessageCellSelected(model);
      break;
    case QXMessageBodyTypeVideo:
      _videoMessageCellSelected(model);
      break;
    case QXMessageBodyTypeLocation:
      _locationMessageCellSelected(model);
      break;
    case QXMessageBodyTypeVoice:
      _audioMessageCellSelected(model);
      break;
    case QXMessageBodyTypeFile:
      showHint(kFileTappedText);
      break;
    default:
      break;
  }
}

// There is no default action for an avatar: without a delegate the tap has no effect.
void QuilMessageViewController::avatarViewSelcted(const std::shared_ptr<QuilMessageModel>& model) {
  if (auto d = delegate.lock())
    d->messageViewControllerDidSelectAvatarMessageModel(*this, model);
}

bool QuilMessageViewController::showImageAtPath(const std::string& path,
                                                const std::shared_ptr<QuilMessageModel>& model) {
  // The header alone tells a picture from a file that is none (or one the
  // decoders refused before): nothing is decoded here. The browser lists the
  // chat's pictures encoded and decodes only the pages it shows.
  if (!ui::Image::withContentsOfFile(path))
    return false;
  // The list is built from the rows as they are now, not as they were when a download began, so
  // the index fits the pictures handed over with it.
  const ImageList list = getAllImageFromMessage(model);
  QuilMessageReadManager::defaultManager().showBrowserWithImages(*this, list.images, list.index);
  return true;
}

void QuilMessageViewController::_imageMessageCellSelected(
    const std::shared_ptr<QuilMessageModel>& model) {
  // The handler goes through up to three stages: a missing thumbnail is fetched, a stored picture
  // is shown, and otherwise the full picture is downloaded and then shown. A model without an
  // image body, or a client without a chat manager, ends the tap.
  auto* body = model && model->message
                   ? dynamic_cast<QXImageMessageBody*>(model->message->body().get())
                   : nullptr;
  auto chat = QXClient::sharedClient().chatManager();
  if (!body || !chat)
    return;
  // The completions below outlive this call and may outlive the screen. Capturing it weakly lets
  // it be destroyed during a download, and lockScreen then gives null.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // A received thumbnail counted as downloaded whose file is gone or is no
  // picture is fetched again, as one that never came.
  const bool thumbnailBroken = !model->isSender && !model->thumbnailImage &&
                               !body->thumbnailLocalPath().empty() &&
                               !ui::Image::withContentsOfFile(body->thumbnailLocalPath());
  // Only the thumbnail is fetched in this stage. On success the row is reloaded and nothing is
  // opened, so it takes another tap to get to the full picture.
  if (body->thumbnailDownloadStatus() != QXDownloadStatusSucceeded || thumbnailBroken) {
    chat->asyncDownloadMessageThumbnail(
        model->message, nullptr,
        [weak](const std::shared_ptr<QXMessage>& message, const std::optional<QXError>& error) {
          auto self = lockScreen(weak);
          if (!self)
            return;
          if (error)
            self->showHint(kitText("message.thumImageFail"));
          else
            self->_reloadTableViewDataWithMessage(message);
        });
    return;
  }
  // A finished download is not trusted to have left a readable file. When showImageAtPath refuses
  // it, control falls through to the download below, so a deleted or damaged file is replaced by
  // the same tap.
  if (body->downloadStatus() == QXDownloadStatusSucceeded) {
    sendReadAckForModel(model);
    // A file that is gone or no picture (a download kept before pictures
    // were checked) is fetched again below.
    const std::string path = imageLocalPath(*model);
    if (!path.empty() && showImageAtPath(path, model))
      return;
  }
  // The HUD is taken down first thing in the completion, ahead of the error check, so that a
  // failed download does not leave it on the screen.
  showHudInView(kitText("message.downloadingImage"));
  chat->asyncDownloadMessageAttachments(
      model->message, nullptr,
      [weak, tapped = std::weak_ptr<QuilMessageModel>(model), id = model->messageId](
          const std::shared_ptr<QXMessage>& message, const std::optional<QXError>& error) {
        auto self = lockScreen(weak);
        if (!self)
          return;
        self->hideHud();
        if (error) {
          self->showHint(kitText("message.imageFail"));
          return;
        }
        // The new name shadows the outer model on purpose of lifetime: the lambda holds just the
        // weak handle and the id. If the message was deleted during the download, null comes back
        // and no browser opens.
        auto model = rowNow(*self, tapped, id);
        if (!model)
          return;
        self->sendReadAckForModel(model);
        auto* downloaded =
            message ? dynamic_cast<QXFileMessageBody*>(message->body().get()) : nullptr;
        const std::string path = downloaded ? downloaded->localPath() : "";
        // A freshly downloaded file that is still no picture ends in the failure hint instead of
        // another download, so a bad file on the server cannot cause a loop.
        if (path.empty() || !self->showImageAtPath(path, model))
          self->showHint(kitText("message.imageFail"));
      });
}

// Collects the pictures in row order, skipping time rows, other message types, share cards and
// files that do not load. With the rows time, A, share card, B (file missing) and C, a tap on C
// gives the images A and C and the index 1. The index stays 0 when the tapped message is not among
// them.
QuilMessageViewController::ImageList QuilMessageViewController::getAllImageFromMessage(
    const std::shared_ptr<QuilMessageModel>& model) {
  ImageList list;
  for (const auto& row : dataArray) {
    const auto* rowModel = std::get_if<std::shared_ptr<QuilMessageModel>>(&row);
    if (!rowModel || !*rowModel || (*rowModel)->bodyType != QXMessageBodyTypeImage)
      continue;
    const auto& m = **rowModel;
    if (m.message && CustomMessageExt::uiKind(m.message->ext()) == CustomMessageExt::kUiShare)
      continue;
    auto image = ui::Image::withContentsOfFile(imageLocalPath(m));
    if (!image)
      continue;
    // The size before the push is the position the picture is about to take, so this test must
    // come before the push_back.
    if (model && m.messageId == model->messageId)
      list.index = list.images.size();
    list.images.push_back(std::move(image));
  }
  return list;
}

void QuilMessageViewController::_videoMessageCellSelected(
    const std::shared_ptr<QuilMessageModel>& model) {
  auto* body = model && model->message
                   ? dynamic_cast<QXVideoMessageBody*>(model->message->body().get())
                   : nullptr;
  auto chat = QXClient::sharedClient().chatManager();
  if (!body || !chat)
    return;
  // The model's own path wins over the body's. When both are empty there is nothing to play or to
  // check, and the tap ends with a hint before any download is started.
  const std::string path = !model->fileURLPath.empty() ? model->fileURLPath : body->localPath();
  if (path.empty()) {
    showHint(kitText("message.videoFail"));
    return;
  }
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The thumbnail has to be on disk before the movie is considered. Its status is only tested
  // against Failed; the file's existence decides the rest.
  if (body->thumbnailDownloadStatus() != QXDownloadStatusFailed &&
      !body->thumbnailLocalPath().empty() && ns::FileManager::exists(body->thumbnailLocalPath())) {
    // Both the status and the file are checked, since a status of succeeded can outlast a file
    // that was removed. If either fails, the movie is fetched again.
    if (body->downloadStatus() == QXDownloadStatusSucceeded && ns::FileManager::exists(path)) {
      playVideo(path, model);
      return;
    }
    showHudInView(kitText("message.downloadingVideo"));
    chat->asyncDownloadMessageAttachments(
        model->message, nullptr,
        [weak, tapped = std::weak_ptr<QuilMessageModel>(model), id = model->messageId](
            const std::shared_ptr<QXMessage>& message, const std::optional<QXError>& error) {
          auto self = lockScreen(weak);
          if (!self)
            return;
          self->hideHud();
          if (error) {
            self->showHint(kitText("message.videoFail"));
            return;
          }
          auto model = rowNow(*self, tapped, id);
          if (!model)
            return;
          auto* downloaded =
              message ? dynamic_cast<QXFileMessageBody*>(message->body().get()) : nullptr;
          // Plays from the path of the message handed to the completion, because the path read
          // before the download may not be where the file ended up.
          self->playVideo(downloaded ? downloaded->localPath() : "", model);
        });
    return;
  }
  // Reached when the thumbnail failed or its file is absent. Only the thumbnail is fetched here
  // and the row reloaded; the movie itself waits for a later tap, as the hint says.
  showHint(kVideoThumbnailPendingText);
  chat->asyncDownloadMessageThumbnail(
      model->message, nullptr,
      [weak](const std::shared_ptr<QXMessage>& message, const std::optional<QXError>& error) {
        auto self = lockScreen(weak);
        if (!self)
          return;
        if (error)
          self->showHint(kitText("message.thumImageFail"));
        else
          self->_reloadTableViewDataWithMessage(message);
      });
}

// Both the stored and the just downloaded movie come through here, so the read receipt is sent in
// this one place and the callers do not send it.
void QuilMessageViewController::playVideo(const std::string& path,
                                          const std::shared_ptr<QuilMessageModel>& model) {
  sendReadAckForModel(model);
  auto player = std::make_shared<av::MoviePlayerViewController>(path);
  player->movieSourceType = av::MovieSourceType::File;
  player->prepareToPlay();
  presentViewController(player, true, nullptr);
}

// Expects a model that is not null; messageCellSelected has checked it. Without a navigation
// controller the map screen is made and dropped again.
void QuilMessageViewController::_locationMessageCellSelected(
    const std::shared_ptr<QuilMessageModel>& model) {
  auto location = QuilLocationViewController::initWithLocation(model->latitude, model->longitude);
  if (auto nav = navigationController())
    nav->pushViewController(location, true);
}

void QuilMessageViewController::_audioMessageCellSelected(
    const std::shared_ptr<QuilMessageModel>& model) {
  auto* body = fileBody(*model);
  if (!body)
    return;
  // Only Failed and Downloading stop the tap. Failed starts a new download without a completion,
  // so the voice does not start by itself when the file arrives and the user has to tap again.
  const int32_t status = body->downloadStatus();
  if (status == QXDownloadStatusFailed) {
    showHint(kitText("message.downloadingAudio"));
    if (auto chat = QXClient::sharedClient().chatManager())
      chat->asyncDownloadMessageAttachments(model->message, nullptr, nullptr);
    return;
  }
  if (status == QXDownloadStatusDownloading) {
    showHint(kitText("message.downloadingAudio"));
    return;
  }
  // Sent before the reader is asked, so a tap that ends up stopping the voice passes through here
  // too.
  sendReadAckForModel(model);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto& reader = QuilMessageReadManager::defaultManager();
  // The reader tracks which voice row is playing across the app and answers whether this tap
  // should start playback. The callback redraws the table when there is a former or a current row,
  // so that their playing marks follow the change.
  const bool play = reader.prepareMessageAudioModel(
      model, [weak](const std::shared_ptr<QuilMessageModel>& previous,
                    const std::shared_ptr<QuilMessageModel>& current) {
        auto self = lockScreen(weak);
        if (self && (previous || current))
          self->tableView->reloadData();
      });
  auto devices = QuilAudioDeviceManager::sharedInstance();
  // The answer false means the tap ends playback: the sound stops and the proximity sensor, which
  // is needed only while a voice plays, is switched off.
  if (!play) {
    devices->stopPlaying();
    devices->disableProximitySensor();
    return;
  }
  devices->enableProximitySensor();
  // The completion ignores the error, as a failed and a finished playback need the same clean-up.
  // The playing mark is cleared before the hop to the main queue, so the reload queued there comes
  // after it.
  devices->asyncPlayingWithPath(body->localPath(), [weak](const std::optional<ns::Error>&) {
    QuilMessageReadManager::defaultManager().stopMessageAudioModel();
    dispatch::onMain([weak] {
      if (auto self = lockScreen(weak))
        self->tableView->reloadData();
      // Outside the check for the screen, because the sensor belongs to the shared device manager
      // and has to be switched off even when the screen has gone.
      QuilAudioDeviceManager::sharedInstance()->disableProximitySensor();
    });
  });
}

// On iOS the play-and-record category sends sound to the earpiece by default and the playback
// category to the loudspeaker. Holding the phone to the ear thus makes the voice private, and
// taking it away makes it loud again and turns the sensor off.
void QuilMessageViewController::proximitySensorChanged(bool isCloseToUser) {
  auto& session = av::AudioSession::shared();
  if (isCloseToUser) {
    session.setCategory(av::kAudioSessionCategoryPlayAndRecord);
  } else {
    session.setCategory(av::kAudioSessionCategoryPlayback);
    QuilAudioDeviceManager::sharedInstance()->disableProximitySensor();
  }
  session.setActive(true);
}

// --- long-press menu ---

void QuilMessageViewController::handleLongPress(ui::GestureRecognizer& recognizer) {
  // A long press goes on reporting changes and its end after it has begun. Acting on Began alone
  // gives one menu for one press.
  if (recognizer.state() != ui::GestureRecognizer::State::Began || dataArray.empty())
    return;
  // The point is taken in the table's own coordinates, which is what the row lookup expects when
  // the list is scrolled.
  const ui::Point location = recognizer.locationInView(tableView.get());
  const auto indexPath = tableView->indexPathForRowAtPoint(location);
  if (!indexPath)
    return;
  // The menu is opt-in: no data source, or one that answers nullopt or false, means no menu. A
  // data source that allows the press may still handle it wholly itself, which the second question
  // finds out.
  auto source = dataSource().lock();
  if (!source || !source->messageViewControllerCanLongPressRowAtIndexPath(*this, *indexPath)
                      .value_or(false))
    return;
  if (source->messageViewControllerDidLongPressRowAtIndexPath(*this, *indexPath))
    return;
  // The row is checked against the list only after the hooks have run, since they are subclass
  // code and may have changed the rows.
  const auto row = static_cast<size_t>(indexPath->row);
  if (row >= dataArray.size())
    return;
  const auto* model = std::get_if<std::shared_ptr<QuilMessageModel>>(&dataArray[row]);
  if (!model || !*model)
    return;
  auto cell = std::dynamic_pointer_cast<QuilMessageCell>(tableView->cellForRowAtIndexPath(*indexPath));
  if (!cell)
    return;
  // On UIKit an edit menu needs a first responder, so the cell takes that role before the menu is
  // shown.
  cell->becomeFirstResponder();
  // A menu action arrives as a bare action name without a row, so the row is remembered here. The
  // copy and delete actions each clear it.
  menuIndexPath = *indexPath;
  _showMenuViewController(cell->bubbleView(), *indexPath, (*model)->bodyType);
}

void QuilMessageViewController::_showMenuViewController(const std::shared_ptr<ui::View>& showInView,
                                                        const ui::IndexPath&,
                                                        int32_t messageType) {
  // Both items are static, so their texts are looked up once, when the first menu opens. The
  // action names must match the strings compared in performMenuAction.
  static const ui::MenuController::MenuItem deleteItem{kitText("delete"), "deleteMenuAction:"};
  static const ui::MenuController::MenuItem copyItem{kitText("copy"), "copyMenuAction:"};
  auto& menu = ui::MenuController::shared();
  if (messageType == QXMessageBodyTypeText)
    menu.menuItems = {copyItem, deleteItem};
  else
    menu.menuItems = {deleteItem};
  // A view's frame is given in its superview's coordinates, so the superview is passed as the
  // reference view. Passing the bubble itself would shift the menu by the bubble's own offset.
  if (showInView)
    menu.setTargetRect(showInView->frame(), showInView->superview().get());
  menu.setMenuVisible(true, true);
}

// The result tells whether the action belonged to this screen. A known action counts as taken even
// when its row has vanished and it changed nothing.
bool QuilMessageViewController::performMenuAction(const std::string& action) {
  if (action == "copyMenuAction:") {
    copyMenuAction();
    return true;
  }
  if (action == "deleteMenuAction:") {
    deleteMenuAction();
    return true;
  }
  return false;
}

void QuilMessageViewController::copyMenuAction() {
  // The list may have shrunk while the menu was open, so the index is checked again here. Row 0 is
  // refused, as it is in deleteMenuAction.
  if (menuIndexPath && menuIndexPath->row > 0 &&
      static_cast<size_t>(menuIndexPath->row) < dataArray.size())
    if (const auto* model =
            std::get_if<std::shared_ptr<QuilMessageModel>>(&dataArray[menuIndexPath->row]);
        model && *model)
      ui::Pasteboard::general().string = (*model)->text;
  menuIndexPath.reset();
}

void QuilMessageViewController::deleteMenuAction() {
  // Taken into a local and cleared at once, so that none of the early returns below leaves an old
  // row behind for the next action.
  const auto remembered = menuIndexPath;
  menuIndexPath.reset();
  if (!remembered || remembered->row <= 0)
    return;
  // The row is at least 1 from here on, which is what makes reading the row above it, at i - 1,
  // valid further down.
  const auto i = static_cast<size_t>(remembered->row);
  if (i >= dataArray.size())
    return;
  const auto* model = std::get_if<std::shared_ptr<QuilMessageModel>>(&dataArray[i]);
  if (!model || !*model || !(*model)->message)
    return;
  // This own reference keeps the message alive while it is removed from messsagesSource and its
  // model from the rows. The comparison below still reads its id during that removal.
  auto message = (*model)->message;
  if (conversation)
    conversation->deleteMessageWithId(message->messageId());
  std::erase_if(messsagesSource, [&](const std::shared_ptr<QXMessage>& m) {
    return m && m->messageId() == message->messageId();
  });
  // A time row goes with its message when no other message is left under it. In time, A, time, B
  // deleting A removes rows 0 and 1; in time, A, B it removes row 1 alone, because the time now
  // heads B. The end of the list counts as a following time row.
  std::vector<ui::IndexPath> gone{ui::IndexPath{0, static_cast<int64_t>(i)}};
  const bool timeAbove = std::holds_alternative<std::string>(dataArray[i - 1]);
  const bool nextIsTime = i + 1 >= dataArray.size() ||
                          std::holds_alternative<std::string>(dataArray[i + 1]);
  if (timeAbove && nextIsTime)
    gone.insert(gone.begin(), ui::IndexPath{0, static_cast<int64_t>(i - 1)});
  // The paths are in ascending order and are erased from the back, so that removing row i does not
  // shift the time row at i - 1.
  for (auto it = gone.rbegin(); it != gone.rend(); ++it)
    dataArray.erase(dataArray.begin() + it->row);
  // The row list is already shorter at this point. On UIKit a table compares its row count after
  // the update with the rows it was told about, so the erase and the deletion must name the same
  // rows.
  tableView->beginUpdates();
  tableView->deleteRowsAtIndexPaths(gone, ui::TableViewRowAnimation::Fade);
  tableView->endUpdates();
}

// --- recording ---

void QuilMessageViewController::didStartRecordingVoiceAction(
    const std::shared_ptr<ui::View>& recordView,
    const std::shared_ptr<ui::Button>& recordButton) {
  // A delegate that answers true drives the record overlay itself. The steps below, the permission
  // question and the recording, run either way.
  bool told = false;
  if (auto d = delegate.lock())
    told = d->messageViewControllerDidSelectRecordViewWithEvenType(*this, recordView, 0);
  if (!told)
    if (auto overlay = std::dynamic_pointer_cast<QuilRecordView>(recordView))
      overlay->recordButtonTouchDown();
  // Held weakly and kept for the answer to the permission question, which may come long after the
  // finger has left the button.
  recordButton_ = recordButton;
  showHudInView(kPreparingText);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The question is put from a background queue, so the main queue stays free. The answer may come
  // on another thread, which is why the flag is atomic and the work on views hops to the main
  // queue.
  dispatch::Queue::global().async([weak, recordView] {
    // Older systems offer no question: recording is allowed there.
    auto answered = [weak, recordView](bool granted) {
      if (auto self = lockScreen(weak))
        self->isCanRecordAudio_.store(granted);
      dispatch::onMain([weak, recordView] {
        auto self = lockScreen(weak);
        if (!self)
          return;
        self->hideHud();
        if (!self->isCanRecordAudio_.load()) {
          GlobalUtils::showMessage(kMicrophoneDeniedText);
          return;
        }
        auto button = self->recordButton_.lock();
        if (!button || !button->isHighlighted())
          return;  // the finger left before the answer
        if (recordView) {
          // Centres the overlay and keeps its size: on a view of 375 by 667 an overlay of 140 by
          // 140 gets the origin 117.5, 263.5.
          const ui::Rect bounds = self->view()->bounds();
          const ui::Rect frame = recordView->frame();
          recordView->setFrame(ui::Rect{(bounds.width() - frame.width()) / 2,
                                        (bounds.height() - frame.height()) / 2, frame.width(),
                                        frame.height()});
          self->view()->addSubview(recordView);
          self->view()->bringSubviewToFront(recordView.get());
        }
        // The file name is the current second followed by a random number below 100000, so two
        // recordings begun within the same second are unlikely to share a file.
        const std::string name = std::to_string(static_cast<int>(std::time(nullptr))) +
                                 std::to_string(std::rand() % 100000);
        QuilAudioDeviceManager::sharedInstance()->asyncStartRecordingWithFileName(
            name, [](const std::optional<ns::Error>&) {
              // A start failure ("message.startRecordFail") is only logged.
            });
      });
    };
    if (!av::AudioSession::recordPermissionRequestOffered()) {
      answered(true);
      return;
    }
    av::AudioSession::shared().requestRecordPermission(answered);
  });
}

void QuilMessageViewController::didCancelRecordingVoiceAction(
    const std::shared_ptr<ui::View>& recordView) {
  // The recording is thrown away before the delegate hears of it. The overlay is then removed
  // whether or not the delegate handled the event, unlike the finish below, where a delegate that
  // answers true keeps charge of it.
  QuilAudioDeviceManager::sharedInstance()->cancelCurrentRecording();
  bool told = false;
  if (auto d = delegate.lock())
    told = d->messageViewControllerDidSelectRecordViewWithEvenType(*this, recordView, 2);
  if (!told)
    if (auto overlay = std::dynamic_pointer_cast<QuilRecordView>(recordView))
      overlay->recordButtonTouchUpOutside();
  if (recordView)
    recordView->removeFromSuperview();
}

void QuilMessageViewController::didFinishRecoingVoiceAction(
    const std::shared_ptr<ui::View>& recordView) {
  bool told = false;
  if (auto d = delegate.lock())
    told = d->messageViewControllerDidSelectRecordViewWithEvenType(*this, recordView, 1);
  if (!told) {
    if (auto overlay = std::dynamic_pointer_cast<QuilRecordView>(recordView))
      overlay->recordButtonTouchUpInside();
    if (recordView)
      recordView->removeFromSuperview();
  }
  // Stopping is asynchronous and the voice is sent from its completion, so letting go of the
  // button sends nothing by itself.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  QuilAudioDeviceManager::sharedInstance()->asyncStopRecordingWithCompletion(
      [weak](const std::string& path, int64_t duration, const std::optional<ns::Error>& error) {
        auto self = lockScreen(weak);
        if (!self)
          return;
        if (!error) {
          self->sendVoiceMessageWithLocalPath(path, static_cast<double>(duration));
          return;
        }
        // Any error is shown as a recording that was too short. With the microphone refused no
        // hint appears, because the answer to the press has already put up the text about the
        // permission.
        self->hideHud();
        if (self->isCanRecordAudio_.load()) {
          self->showTextHud(kitText("media.timeShort"), kTimeShortHintDuration);
        }
      });
}

// Moving the finger only changes how the overlay looks; the recording goes on. Whether it is sent
// or dropped is decided when the finger is lifted.
void QuilMessageViewController::didDragInsideAction(const std::shared_ptr<ui::View>& recordView) {
  bool told = false;
  if (auto d = delegate.lock())
    told = d->messageViewControllerDidSelectRecordViewWithEvenType(*this, recordView, 3);
  if (!told)
    if (auto overlay = std::dynamic_pointer_cast<QuilRecordView>(recordView))
      overlay->recordButtonDragInside();
}

// Reported as type 4, with the same fallback to the overlay. Nothing is cancelled yet, so the
// finger may still slide back inside.
void QuilMessageViewController::didDragOutsideAction(const std::shared_ptr<ui::View>& recordView) {
  bool told = false;
  if (auto d = delegate.lock())
    told = d->messageViewControllerDidSelectRecordViewWithEvenType(*this, recordView, 4);
  if (!told)
    if (auto overlay = std::dynamic_pointer_cast<QuilRecordView>(recordView))
      overlay->recordButtonDragOutside();
}

// --- more panel ---

namespace {

void endToolbarEditing(const std::shared_ptr<ui::View>& toolbar) {
  if (toolbar)
    toolbar->endEditing(true);
}

// Any other state, such as a permission not yet asked for, passes, so the picker is still opened
// then.
bool refused(av::AuthorizationStatus status) {
  return status == av::AuthorizationStatus::Denied ||
         status == av::AuthorizationStatus::Restricted;
}

}  // namespace

// The library is the one source that offers pictures and movies together; each camera action
// allows a single kind.
void QuilMessageViewController::moreViewPhotoAction(QuilChatBarMoreView&) {
  pickMedia(av::Authorization::photoLibrary(), kPhotoLibraryDeniedText,
            av::ImagePickerSourceType::PhotoLibrary, {av::kMediaTypeImage, av::kMediaTypeMovie});
}

void QuilMessageViewController::moreViewTakePicAction(QuilChatBarMoreView&) {
  pickMedia(av::Authorization::camera(), kCameraDeniedText, av::ImagePickerSourceType::Camera,
            {av::kMediaTypeImage});
}

void QuilMessageViewController::moreViewTakeVideoAction(QuilChatBarMoreView&) {
  pickMedia(av::Authorization::camera(), kCameraDeniedText, av::ImagePickerSourceType::Camera,
            {av::kMediaTypeMovie});
}

void QuilMessageViewController::pickMedia(av::AuthorizationStatus permission,
                                          const char* deniedText,
                                          av::ImagePickerSourceType source,
                                          std::vector<std::string> mediaTypes) {
  // Editing ends before the permission is judged, so the keyboard is out of the way for the denied
  // text as well as for the picker.
  endToolbarEditing(chatToolbar());
  if (refused(permission)) {
    GlobalUtils::showMessage(deniedText);
    return;
  }
  // One picker object serves all three actions, so its source and media types have to be set
  // before each showing; otherwise it would keep those of the last one.
  auto picker = imagePicker();
  picker->sourceType = source;
  picker->mediaTypes = std::move(mediaTypes);
  presentImagePicker();
}

void QuilMessageViewController::moreViewLocationAction(QuilChatBarMoreView&) {
  endToolbarEditing(chatToolbar());
  auto location = std::make_shared<QuilLocationViewController>();
  // The weak handle is typed as the base controller, hence the cast down to this class and then to
  // the delegate interface. For a screen not owned by a shared_ptr it locks to null, and the
  // picked place would have nowhere to go.
  auto self = std::dynamic_pointer_cast<QuilMessageViewController>(weak_from_this().lock());
  location->delegate = std::static_pointer_cast<QuilLocationViewDelegate>(self);
  if (auto nav = navigationController())
    nav->pushViewController(location, true);
}

void QuilMessageViewController::moreViewAudioCallAction(QuilChatBarMoreView&) {
  endToolbarEditing(chatToolbar());
  // The call is only announced; an observer of the notification has to place it. Type 0 stands for
  // audio and type 1, in the next method, for video. Without a conversation the chatter is an
  // empty string.
  ov::postNotification(kCallOutNotification,
                       ns::Value::dict({{"chatter", conversation ? conversation->conversationId()
                                                                 : std::string()},
                                        {"type", 0}}));
}

void QuilMessageViewController::moreViewVideoCallAction(QuilChatBarMoreView&) {
  endToolbarEditing(chatToolbar());
  ov::postNotification(kCallOutNotification,
                       ns::Value::dict({{"chatter", conversation ? conversation->conversationId()
                                                                 : std::string()},
                                        {"type", 1}}));
}

// --- image picker ---

std::shared_ptr<av::ImagePickerController> QuilMessageViewController::imagePicker() {
  // Made on first use and kept until tearDownActions, so that the delegate and the presentation
  // style are set once.
  if (!imagePicker_) {
    imagePicker_ = std::make_shared<av::ImagePickerController>();
    imagePicker_->modalPresentationStyle = ui::ViewController::ModalPresentationStyle::OverFullScreen;
    auto self = std::dynamic_pointer_cast<QuilMessageViewController>(weak_from_this().lock());
    imagePicker_->pickerDelegate = std::static_pointer_cast<av::ImagePickerControllerDelegate>(self);
  }
  return imagePicker_;
}

void QuilMessageViewController::presentImagePicker() {
  presentViewController(imagePicker(), true, nullptr);
  // On UIKit an over-full-screen presentation does not tell the screen below that it disappeared,
  // so the flag is cleared by hand. While it is false, arrivals are not marked read by the default
  // rule. Both picker callbacks set it back to true.
  setIsViewDidAppear(false);
}

void QuilMessageViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    av::ImagePickerController& picker,
    const ns::Value& info) {
  const std::string mediaType = info[av::kImagePickerMediaType].stringValue();
  if (mediaType == av::kMediaTypeMovie) {
    const std::string movie = pathOfURL(info[av::kImagePickerMediaURL].stringValue());
    // Blocks the calling thread until the export ends. It must come before the removal below,
    // since it reads the picked movie.
    const auto mp4 = _convert2Mp4(movie);
    std::error_code ec;
    // The picked movie is removed whether or not the conversion worked; what is sent is the
    // converted copy.
    if (!ns::FileManager::remove(movie, &ec)) {
      // "failed to remove file, error:%@.": only logged
    }
    if (mp4) {
      // The length is measured on the copy in whole seconds, and exactly 30 is still accepted.
      if (getMediaDurationWithMediaUrl(*mp4) > kMaxVideoSeconds) {
        showHint(kVideoTooLongText);
      } else {
        TVorClick::event("m_GJ8yeWN6", "o_Kkx2lHu1",
                         ns::Value::dict({{"etc", ns::Value::dict({{"s0", conversation
                                                                            ? conversation->conversationId()
                                                                            : std::string()}})}}));
        sendVideoMessageWithURL("file://" + *mp4);
      }
    }
  } else if (info.contains(av::kImagePickerReferenceURL)) {
    // A picture with a reference URL comes from the library and goes out as its stored bytes. From
    // 1 to 10000000 bytes are accepted; missing, empty and larger data all end in the same hint.
    const auto data =
        av::PhotoLibrary::imageDataForAssetURL(info[av::kImagePickerReferenceURL].stringValue());
    if (data && !data->empty() && static_cast<int64_t>(data->size()) <= kMaxImageDataLength)
      sendImageMessageWithData(*data);
    else
      showHint(kImageTooLargeText);
  } else if (auto image = info[av::kImagePickerOriginalImage].objectAs<ui::Image>()) {
    // Without a reference URL, as with a fresh camera shot, there are no stored bytes to read, so
    // the image object itself is sent.
    sendImageMessage(*image);
  }
  // Reached from all branches, also when nothing was sent, so the picker closes and the screen
  // counts as shown again.
  picker.dismissPicker(true);
  setIsViewDidAppear(true);
}

void QuilMessageViewController::imagePickerControllerDidCancel(av::ImagePickerController& picker) {
  picker.dismissPicker(true);
  // Undoes what presentImagePicker set. Setting it to true also sends the receipts owed for
  // messages that came in meanwhile.
  setIsViewDidAppear(true);
}

std::optional<std::string> QuilMessageViewController::_convert2Mp4(const std::string& movieURL) {
  const std::string source = pathOfURL(movieURL);
  auto asset = av::URLAsset::assetWithPath(source);
  auto session = av::AssetExportSession::exportSessionWithAsset(
      asset, av::kAssetExportPresetHighestQuality);
  if (!session)
    return std::nullopt;
  // The same name with "mp4", unless that is the source itself (a picked
  // ".mp4") or taken: then a numbered name beside it.
  std::filesystem::path target(source);
  // "/tmp/a.MOV" gives "/tmp/a.mp4", or "/tmp/a-1.mp4" if that exists. A picked "/tmp/a.mp4" goes
  // straight to "/tmp/a-1.mp4". Each try starts from the source name again, so the next one is
  // "a-2" and not "a-1-2".
  target.replace_extension("mp4");
  for (int n = 1; target.string() == source || ns::FileManager::exists(target.string()); ++n) {
    target = std::filesystem::path(source);
    target.replace_filename(std::filesystem::path(source).stem().string() + "-" +
                            std::to_string(n) + ".mp4");
  }
  session->outputPath = target.string();
  session->shouldOptimizeForNetworkUse = true;
  session->outputFileType = av::kFileTypeMPEG4;
  // The handler refers to this local promise, so the function must not return before the handler
  // has run. Waiting on the future ensures that and turns the asynchronous export into a plain
  // call.
  std::promise<void> ended;
  auto done = ended.get_future();
  session->exportAsynchronouslyWithCompletionHandler([&ended] { ended.set_value(); });
  done.wait();
  // The end of the export is not its success: a failed or cancelled one also wakes the wait, so
  // the status decides.
  if (session->status() != av::AssetExportSessionStatus::Completed)
    return std::nullopt;
  return session->outputPath;
}

double QuilMessageViewController::getMediaDurationWithMediaUrl(const std::string& mediaURL) {
  const av::Time duration = av::URLAsset::assetWithPath(pathOfURL(mediaURL))->duration();
  // A time without a valid scale counts as 0 seconds, which also avoids dividing by zero.
  if (duration.timescale <= 0)
    return 0;
  // The division drops the fraction before the cast: 18540 / 600 is 30.9 seconds and gives 30,
  // which passes the limit, while 18600 / 600 gives 31 and does not.
  return static_cast<double>(duration.value / duration.timescale);
}

// --- chatrooms ---

void QuilMessageViewController::joinChatroom(const std::string& chatroomId) {
  // A subclass may join before the view exists. Asking for the view would then load it early on
  // UIKit, so the HUD is left out.
  if (isViewLoaded())
    showHudInView(kitText("chatroom.joining"));
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The join reports its result by returning, so it runs on a background queue and just the
  // outcome comes back to the main queue. A missing chatroom manager is turned into an error, so
  // that it takes the same failure path.
  dispatch::Queue::global().async([weak, chatroomId] {
    auto rooms = QXClient::sharedClient().roomManager();
    std::optional<QXError> error;
    std::shared_ptr<QXChatroom> chatroom;
    if (rooms)
      chatroom = rooms->joinChatroom(chatroomId, &error);
    else
      error = QXError::errorWithDescription("no chatroom manager", 1);
    dispatch::onMain([weak, chatroomId, chatroom, error] {
      if (auto self = lockScreen(weak)) {
        self->hideHud();
        // Being in the chatroom already counts as success. No chatroom object need come with that
        // answer, so one is made from the id for saving.
        if (error && error->code != kChatroomAlreadyJoined)
          self->showHint(kitFormat("chatroom.joinFailed", {chatroomId}));
        else
          self->saveChatroom(chatroom ? chatroom : QXChatroom::chatroomWithId(chatroomId));
        return;
      }
      // The screen went before the answer: leave again, drop the conversation.
      if (error && error->code != kChatroomAlreadyJoined)
        return;
      auto& client = QXClient::sharedClient();
      auto rooms = client.roomManager();
      if (!rooms)
        return;
      std::optional<QXError> leaveError;
      rooms->leaveChatroom(chatroomId, &leaveError);
      // The conversation is deleted only after the chatroom was really left; otherwise its
      // messages could go on arriving for a conversation that was removed.
      if (!leaveError)
        if (auto chat = client.chatManager())
          chat->deleteConversation(chatroomId, true);
    });
  });
}

void QuilMessageViewController::saveChatroom(const std::shared_ptr<QXChatroom>& chatroom) {
  if (!chatroom)
    return;
  const auto id = chatroom->chatroomId();
  if (!id || id->empty())
    return;
  // The signed-in user name is part of the key, so users who share a device keep separate lists of
  // chatrooms.
  const std::string key =
      std::string("OnceJoinedChatrooms_") + QXClient::sharedClient().currentUsername();
  auto defaults = ns::UserDefaults::standard();
  ns::Value rooms = defaults->dictionaryForKey(key);
  // On the first save nothing is stored under the key, so an empty dictionary takes its place.
  if (!rooms.isDictionary())
    rooms = ns::Value::dict();
  // A chatroom saved before keeps its first recorded subject, and nothing is written.
  if (rooms.contains(*id))
    return;
  rooms.set(*id, chatroom->subject().value_or(""));
  defaults->setObject(rooms, key);
  defaults->synchronize();
}

void QuilMessageViewController::didReceiveUserJoinedChatroom(const Chatroom& chatroom,
                                                             const std::string& username) {
  // The name fills the first place of the text and the chatroom id the second. A null chatroom
  // leaves the second one empty.
  showHint(kitFormat("chatroom.join",
                     {username, chatroom ? chatroom->chatroomId().value_or("") : ""}));
}

void QuilMessageViewController::didReceiveUserLeavedChatroom(const Chatroom& chatroom,
                                                             const std::string& username) {
  showHint(kitFormat("chatroom.leave",
                     {username, chatroom ? chatroom->chatroomId().value_or("") : ""}));
}

void QuilMessageViewController::didReceiveKickedFromChatroom(const Chatroom& chatroom, int32_t) {
  const std::string id = chatroom ? chatroom->chatroomId().value_or("") : "";
  // Events of other chatrooms must not close this screen. A null chatroom gives an empty id, which
  // cannot match, since screens are not made for an empty conversation id.
  if (!conversation || id != conversation->conversationId())
    return;
  // The hint is shown before the pop, as popping may release this screen.
  showHint(kitFormat("chatroom.remove", {id}));
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}
