#include "im/client/QXChatManager.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include "im/chatclient/QXChatClient.h"
#include "im/client/QXChatManagerListener.h"
#include "im/client/QXConversation.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXImageUtil.h"
#include "im/client/QXMessage.h"
#include "im/client/QXStringUtil.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/runtime/QXError.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXChatManagerInterface.h"
#include "im/storage/QXConversation.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"

namespace {

constexpr int32_t kMessageInvalid = 500;
constexpr const char* kMessageInvalidText = "Message invalid";

void onMain(std::function<void()> task) {
  dispatch::Queue::main().async(std::move(task));
}

// Posts the completion (when given) to the main queue; never runs it here.
void complete(IQXChatManager::Completion completion,
              std::shared_ptr<QXMessage> message,
              std::optional<QXError> error) {
  if (completion)
    onMain([completion = std::move(completion), message = std::move(message),
            error = std::move(error)] { completion(message, error); });
}

// A screen that waits for an operation's outcome (a row's spinner, a picture
// to show) sees it as work in progress until the completion has run, or was
// dropped.
IQXChatManager::Completion asPendingWork(IQXChatManager::Completion completion) {
  if (!completion)
    return completion;
  auto work = dispatch::PendingWork::beginShared();
  return [completion = std::move(completion), work](const std::shared_ptr<QXMessage>& message,
                                                    const std::optional<QXError>& error) {
    completion(message, error);
    dispatch::PendingWork::end(*work);
  };
}

// True for a file directly inside the chat buffer: only those are ours to
// move. A path that merely mentions the buffer ("../", another folder below
// it) does not count.
bool isInChatBuffer(const std::string& path) {
  if (path.empty())
    return false;
  namespace fs = std::filesystem;
  const fs::path file = fs::path(path).lexically_normal();
  const fs::path buffer = fs::path(QXStringUtil::dataBufferPath()).lexically_normal();
  return file.is_absolute() && file.has_filename() && file.parent_path() == buffer;
}

// Where a chat-buffer file goes in the conversation's folder; nullopt when
// it stays: outside the buffer, already there, or its name taken.
std::optional<std::string> moveTarget(const std::string& localPath, const std::string& folder) {
  if (folder.empty() || !isInChatBuffer(localPath))
    return std::nullopt;
  auto target = ns::confinedPath(folder, std::filesystem::path(localPath).filename().string());
  if (!target || *target == localPath || ns::FileManager::exists(*target))
    return std::nullopt;
  return target;
}

// The path with the text after its last dot made "jpg"; unchanged without
// a dot in its last component.
std::string jpegPathFor(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return path;
  return path.substr(0, dot) + ".jpg";
}

std::mutex gMidMoveMutex;
std::function<void()> gMidMoveHook;

void midMove() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(gMidMoveMutex);
    hook = gMidMoveHook;
  }
  if (hook)
    hook();
}

// Moves the file to `to` and points the body there through `setPath`; when
// it cannot be moved, the path stays. A screen may read the body's
// path while this runs, so the file is first linked at its new place and
// dropped from the old one only once the body points there: whichever path
// a reader got names the file. Where no second link can be made (another
// file system), the file is moved and then the path set.
void moveFile(const std::string& from,
              const std::string& to,
              const std::function<void(const std::string&)>& setPath) {
  std::error_code linkError;
  std::filesystem::create_hard_link(from, to, linkError);
  if (!linkError) {
    setPath(to);
    midMove();
    ns::FileManager::remove(from);
  } else if (ns::FileManager::move(from, to, /*replace=*/false)) {
    setPath(to);
  }
}

// Re-encodes the image as a JPEG in the conversation's folder and drops the
// original; when that cannot be done, moves the file as it is. The body
// points at the JPEG before the original goes (see moveFile).
void prepareImage(QXImageMessageBody& body,
                  const std::string& localPath,
                  const std::string& target) {
  auto image = ui::Image::withContentsOfFile(localPath);
  const std::string jpegPath = jpegPathFor(target);
  ui::Size newSize;
  const bool jpegFree = jpegPath == target || !ns::FileManager::exists(jpegPath);
  if (jpegFree && QXImageUtil::compressImage(image, jpegPath, body.compressRatio(), &newSize)) {
    body.setSize(newSize);
    if (auto attributes = ns::FileManager::attributes(jpegPath))
      body.setFileLength(static_cast<int64_t>(attributes->size));
    body.setLocalPath(jpegPath);
    if (jpegPath != localPath)
      ns::FileManager::remove(localPath);
    return;
  }
  body.setSize(image ? image->size() : ui::Size{});
  moveFile(localPath, target, [&body](const std::string& path) { body.setLocalPath(path); });
}

template <class Body>
void prepareThumbnail(Body& body, const std::string& folder) {
  body.setThumbnailDownloadStatus(QXDownloadStatusSucceeded);
  const std::string path = body.thumbnailLocalPath();
  if (auto target = moveTarget(path, folder))
    moveFile(path, *target,
             [&body](const std::string& moved) { body.setThumbnailLocalPath(moved); });
}

// Whether a downloaded attachment is what the chat can show: a picture
// (an image's file or thumbnail, a video's thumbnail) must decode; other
// files are taken as they come. An error page or an empty body served with
// 200 is refused here, before it takes its place.
bool downloadedFileReadable(int32_t bodyType, bool thumbnail, const std::string& path) {
  const bool isPicture = bodyType == quillon::QXMessageBody::IMAGE ||
                         (bodyType == quillon::QXMessageBody::VIDEO && thumbnail);
  if (!isPicture)
    return true;
  auto picture = ui::Image::withContentsOfFile(path);
  if (!picture)
    return false;
  // A sound picture too large to decode is kept: fetching it again would
  // bring the same picture.
  auto refusal = picture->decodeRefusal();
  return !refusal || ui::Image::isTooLargeToDecode(*refusal);
}

}  // namespace

QXChatManager::QXChatManager(std::shared_ptr<quillon::QXChatClient> client,
                             std::shared_ptr<QXReachability> reachability)
    : QXManager(std::move(client), std::move(reachability)),
      chatListener_(std::make_unique<qxsdk::QXChatManagerListener>()) {
  if (auto* chat = coreChat())
    chat->addListener(chatListener_.get());
  quillon::QXChatManager::setDownloadCheck(downloadedFileReadable);
}

// The adaptor is unregistered here too, so the core never keeps a freed
// listener even when the owner skipped removeChatListener.
QXChatManager::~QXChatManager() {
  removeChatListener();
}

quillon::QXChatManagerInterface* QXChatManager::coreChat() const {
  return client_ ? client_->getChatManager() : nullptr;
}

// ---- delegates ----

void QXChatManager::addDelegate(const std::weak_ptr<QXChatManagerDelegate>& delegate,
                                std::shared_ptr<dispatch::Queue> delegateQueue) {
  if (!delegate.expired())
    chatListener_->addDelegate(delegate, std::move(delegateQueue));
}

void QXChatManager::removeDelegate(const QXChatManagerDelegate* delegate) {
  if (delegate)
    chatListener_->removeDelegate(delegate);
}

void QXChatManager::removeChatListener() {
  if (chatListener_ && coreChat())
    coreChat()->removeListener(chatListener_.get());
}

std::shared_ptr<QXMulticastDelegate<QXChatManagerDelegate>> QXChatManager::delegates() const {
  return chatListener_->delegates();
}

// ---- conversations ----

IQXChatManager::Conversations QXChatManager::getAllConversations() {
  auto* chat = coreChat();
  return chat ? QXConversation::initWithCoreConversations(chat->getConversations())
              : Conversations();
}

IQXChatManager::Conversations QXChatManager::loadAllConversationsFromDB() {
  auto* chat = coreChat();
  return chat ? QXConversation::initWithCoreConversations(chat->loadAllConversationsFromDB())
              : Conversations();
}

int32_t QXChatManager::_typeForCore(int32_t type) {
  switch (type) {
    case QXConversationTypeGroupChat:
    case QXConversationTypeChatRoom:
      return type;
    default:
      return QXConversationTypeChat;
  }
}

std::shared_ptr<QXConversation> QXChatManager::getConversation(const std::string& aConversationId,
                                                               int32_t aType,
                                                               bool aIfCreate) {
  auto* chat = coreChat();
  if (aConversationId.empty() || !chat)
    return nullptr;
  auto core = chat->conversationWithType(aConversationId, _typeForCore(aType), aIfCreate);
  return core ? QXConversation::initWithCoreConversation(std::move(core)) : nullptr;
}

bool QXChatManager::deleteConversation(const std::string& aConversationId, bool aDeleteMessages) {
  if (auto* chat = coreChat(); chat && !aConversationId.empty())
    chat->removeConversation(aConversationId, aDeleteMessages);
  return true;
}

bool QXChatManager::deleteConversations(const Conversations& aConversations, bool aDeleteMessages) {
  for (const auto& conversation : aConversations) {
    if (conversation)
      deleteConversation(conversation->conversationId(), aDeleteMessages);
  }
  return true;
}

bool QXChatManager::importConversations(const Conversations& aConversations) {
  quillon::QXDatabase::ConversationList cores;
  for (const auto& conversation : aConversations) {
    if (auto core = conversation ? conversation->getCoreConversation() : nullptr)
      cores.push_back(std::move(core));
  }
  if (cores.empty())
    return true;
  auto database = client_ ? client_->getDatabase() : nullptr;
  return database && database->insertConversations(cores);
}

// The core's folder of the conversation: the one received files go to and
// the storage removes with the conversation (the logged-in user's
// normalised name, the id in lower case, each one plain path level).
std::optional<std::string> QXChatManager::getMessageAttachmentPath(
    const std::string& aConversationId) {
  auto database = client_ ? client_->getDatabase() : nullptr;
  if (aConversationId.empty() || !database)
    return std::nullopt;
  std::string folder = database->conversationFolder(aConversationId);
  if (folder.empty())
    return std::nullopt;
  return folder;
}

// ---- messages ----

bool QXChatManager::importMessages(const Messages& aMessages) {
  if (aMessages.empty())
    return true;
  quillon::QXChatManagerInterface::MessageList cores;
  for (const auto& message : aMessages) {
    if (auto core = message ? message->getCoreMessage() : nullptr)
      cores.push_back(std::move(core));
  }
  auto* chat = coreChat();
  return chat && chat->importMessages(cores);
}

bool QXChatManager::updateMessage(const std::shared_ptr<QXMessage>& aMessage) {
  auto core = _getCorePtrWithMessage(aMessage, nullptr);
  if (!core)
    return true;
  auto database = client_ ? client_->getDatabase() : nullptr;
  return database && database->updateMessage(core);
}

void QXChatManager::asyncSendReadAckForMessage(const std::shared_ptr<QXMessage>& aMessage) {
  if (!aMessage || aMessage->direction() == QXMessageDirectionSend)
    return;
  auto core = _getCorePtrWithMessage(aMessage, nullptr);
  if (auto* chat = coreChat(); chat && core)
    chat->sendReadAckForMessage(core);
}

std::shared_ptr<quillon::QXMessage> QXChatManager::_getCorePtrWithMessage(
    const std::shared_ptr<QXMessage>& aMessage,
    std::optional<QXError>* error) {
  auto core = aMessage ? aMessage->getCoreMessage() : nullptr;
  if (!core && error)
    *error = QXError::errorWithDescription(kMessageInvalidText, kMessageInvalid);
  return core;
}

std::shared_ptr<quillon::QXCallback> QXChatManager::makeCallback(
    const std::shared_ptr<QXMessage>& message,
    Progress progress,
    Completion completion) const {
  // The callback lives in the core message; holding the wrapper weakly keeps
  // the wrapper (and so the core message) from owning itself. While the
  // caller keeps its wrapper, the blocks get that very object.
  std::weak_ptr<QXMessage> weakMessage = message;
  std::weak_ptr<quillon::QXMessage> weakCore = message->getCoreMessage();
  auto wrapper = [weakMessage, weakCore]() -> std::shared_ptr<QXMessage> {
    if (auto held = weakMessage.lock())
      return held;
    auto core = weakCore.lock();
    return core ? QXMessage::initWithCoreMessage(std::move(core)) : nullptr;
  };
  // The callback stays in the core message until another operation replaces
  // it, but its blocks are let go once it has reported: what they hold (a
  // screen's row, which holds this very message) is not kept by the message
  // for good. A later report of the same operation finds no block and
  // reaches the delegates, as one without blocks does.
  struct Blocks {
    std::mutex mutex;
    Progress progress;
    Completion completion;
  };
  auto blocks = std::make_shared<Blocks>();
  blocks->progress = std::move(progress);
  blocks->completion = std::move(completion);
  auto finish = [wrapper, blocks](std::optional<QXError> error) {
    Completion done;
    {
      std::lock_guard<std::mutex> lk(blocks->mutex);
      done = std::exchange(blocks->completion, nullptr);
      blocks->progress = nullptr;
    }
    if (!done)
      return false;
    complete(std::move(done), wrapper(), std::move(error));
    return true;
  };
  return std::make_shared<quillon::QXCallback>(
      handle_, [finish] { return finish(std::nullopt); },
      [finish](std::shared_ptr<quillon::QXError> error) {
        return finish(QXError::errorWithCoreError(error));
      },
      [blocks](int percent) {
        Progress progress;
        {
          std::lock_guard<std::mutex> lk(blocks->mutex);
          progress = blocks->progress;
        }
        if (progress)
          onMain([progress, percent] { progress(percent); });
      });
}

// ---- sending ----

void QXChatManager::asyncSendMessage(const std::shared_ptr<QXMessage>& aMessage,
                                     Progress aProgressBlock,
                                     Completion aCompletionBlock) {
  send(aMessage, std::move(aProgressBlock), std::move(aCompletionBlock), false);
}

void QXChatManager::asyncResendMessage(const std::shared_ptr<QXMessage>& aMessage,
                                       Progress aProgressBlock,
                                       Completion aCompletionBlock) {
  send(aMessage, std::move(aProgressBlock), std::move(aCompletionBlock), true);
}

void QXChatManager::send(const std::shared_ptr<QXMessage>& message,
                         Progress progress,
                         Completion completion,
                         bool resend) {
  if (message)
    message->setStatus(QXMessageStatusDelivering);
  completion = asPendingWork(std::move(completion));
  std::weak_ptr<QXChatManager> weak = weak_from_this();
  dispatch::Queue::global().async(
      [weak, message, progress = std::move(progress), completion = std::move(completion), resend] {
        auto self = weak.lock();
        if (!self)
          return;
        self->_checkMessageBeforeSend(message);
        std::optional<QXError> error;
        auto core = _getCorePtrWithMessage(message, &error);
        if (!core) {
          complete(completion, message, error);
          return;
        }
        auto callback = self->makeCallback(message, progress, completion);
        // Without a completion the outcome goes to the delegates instead.
        if (completion)
          core->setCallback(callback);
        if (auto* chat = self->coreChat())
          resend ? chat->resendMessage(core) : chat->sendMessage(core);
      });
}

void QXChatManager::setMidMoveHookForTesting(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(gMidMoveMutex);
  gMidMoveHook = std::move(hook);
}

void QXChatManager::_checkMessageBeforeSend(const std::shared_ptr<QXMessage>& aMessage) {
  if (!aMessage)
    return;
  aMessage->setIsRead(true);
  aMessage->setDirection(QXMessageDirectionSend);
  auto file = std::dynamic_pointer_cast<QXFileMessageBody>(aMessage->body());
  if (!file)
    return;  // text, location and command bodies carry no file
  const std::string folder = getMessageAttachmentPath(aMessage->conversationId()).value_or("");
  file->setDownloadStatus(QXDownloadStatusSucceeded);

  const std::string localPath = file->localPath();
  auto* image = dynamic_cast<QXImageMessageBody*>(file.get());
  if (auto target = moveTarget(localPath, folder)) {
    if (image)
      prepareImage(*image, localPath, *target);
    else
      moveFile(localPath, *target, [&file](const std::string& path) { file->setLocalPath(path); });
  }
  if (image)
    prepareThumbnail(*image, folder);
  else if (auto* video = dynamic_cast<QXVideoMessageBody*>(file.get()))
    prepareThumbnail(*video, folder);
}

// ---- downloads ----

void QXChatManager::asyncDownloadMessageThumbnail(const std::shared_ptr<QXMessage>& aMessage,
                                                  Progress aProgressBlock,
                                                  Completion aCompletionBlock) {
  download(aMessage, std::move(aProgressBlock), std::move(aCompletionBlock), true);
}

void QXChatManager::asyncDownloadMessageAttachments(const std::shared_ptr<QXMessage>& aMessage,
                                                    Progress aProgressBlock,
                                                    Completion aCompletionBlock) {
  download(aMessage, std::move(aProgressBlock), std::move(aCompletionBlock), false);
}

void QXChatManager::download(const std::shared_ptr<QXMessage>& message,
                             Progress progress,
                             Completion completion,
                             bool thumbnail) {
  completion = asPendingWork(std::move(completion));
  std::optional<QXError> error;
  auto core = _getCorePtrWithMessage(message, &error);
  if (!core) {
    complete(completion, message, error);
    return;
  }
  // Always attached: without a completion its outcome is not handled and
  // reaches the delegates as an attachment status change.
  core->setCallback(makeCallback(message, std::move(progress), std::move(completion)));
  auto* chat = coreChat();
  if (!chat)
    return;
  if (thumbnail)
    chat->downloadMessageThumbnail(core);
  else
    chat->downloadMessageAttachments(core);
}
