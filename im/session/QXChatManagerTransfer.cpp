// The chat manager's attachment transfers: uploads before a send (inside the
// send loop), downloads on the download queue, and the local paths of
// received files.

#include <rapidjson/document.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "im/runtime/QXConstants.h"
#include "im/runtime/QXError.h"
#include "im/runtime/QXHttpRequest.h"
#include "im/runtime/QXJsonReader.h"
#include "im/runtime/QXLog.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXUtils.h"
#include "im/session/QXChatManager.h"
#include "im/session/QXConfigManager.h"
#include "im/storage/QXCallback.h"
#include "im/storage/QXDatabase.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"

namespace quillon {

namespace {

// 10485760 bytes are 10 * 1024 * 1024. checkAttachmentFile() compares with ">", so a file of
// exactly this size still passes.
constexpr uint64_t kMaxAttachmentBytes = 10485760;
constexpr int64_t kTransferSeconds = 40;


// Transport failures are negative, such as the -2 to -6 of uploadFailureRule(), so they fall
// outside the range together with the HTTP error statuses.
bool isSuccess(int result) { return result >= 200 && result <= 299; }

// Guards gDownloadCheck, which is one for the whole process: setDownloadCheck() may replace it on
// one thread while a download reads it on another.
std::mutex gDownloadCheckMutex;
QXChatManager::DownloadCheck gDownloadCheck;

// Whether the installed check takes the downloaded file (no check takes all).
bool downloadAccepted(int32_t bodyType, bool thumbnail, const std::string& path) {
  // The check is copied under the lock and called after its release, so a slow check does not hold
  // up setDownloadCheck(), and a check may install another one without a deadlock. A copy taken
  // before a replacement still runs to its end.
  QXChatManager::DownloadCheck check;
  {
    std::lock_guard<std::mutex> lk(gDownloadCheckMutex);
    check = gDownloadCheck;
  }
  return !check || check(bodyType, thumbnail, path);
}

// Calls `report` with each new whole percentage of a transfer.
QXHttpRequest::Progress percentReporter(std::function<void(int)> report) {
  // last starts at -1 so that 0 percent is reported too, and the lambda is mutable because it
  // keeps last between calls. With a total of 200, done = 1 reports 0, done = 2 reports 1, and
  // done = 3 gives 1 again and reports nothing.
  return [report = std::move(report), last = -1](double total, double done) mutable {
    // A total of 0 would make the division infinite or NaN, and casting that to int is undefined.
    if (total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == last) return;
    last = percent;
    report(percent);
  };
}

// remote path and share secret of a chat-file upload answer.
bool parseUploadAnswer(const std::string& response, std::string& remotePath,
                       std::string& secret) {
  // Only the first entry of the entities array is read. Presence and type are tested before each
  // access because rapidjson's getters assert instead of reporting an error. The outputs are
  // written after the last test, so a false return leaves them as they were. A uri "u" with the
  // uuid "1f" gives the remote path "u/1f".
  rapidjson::Document doc;
  if (!QXJsonReader::parse(doc, response) || !doc.IsObject()) return false;
  const auto uri = doc.FindMember(kKeyUri);
  const auto entities = doc.FindMember(kKeyEntities);
  if (uri == doc.MemberEnd() || !uri->value.IsString() || entities == doc.MemberEnd() ||
      !entities->value.IsArray() || entities->value.Empty() || !entities->value[0].IsObject())
    return false;
  const auto& first = entities->value[0];
  const auto uuid = first.FindMember(kKeyUuid);
  const auto share = first.FindMember(kKeyShareSecret);
  if (uuid == first.MemberEnd() || !uuid->value.IsString() || share == first.MemberEnd() ||
      !share->value.IsString())
    return false;
  remotePath = std::string(uri->value.GetString(), uri->value.GetStringLength()) + "/" +
               std::string(uuid->value.GetString(), uuid->value.GetStringLength());
  secret.assign(share->value.GetString(), share->value.GetStringLength());
  return true;
}

// The file name of a remote path: the text after its last "/" or "\".
std::string remoteFileName(const std::string& remotePath) {
  // A path that ends in a separator gives an empty name, and one without a separator is returned
  // whole.
  const size_t slash = remotePath.find_last_of("/\\");
  return slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
}

// folder + "/" + name when the name is one plain level and the result stays
// under the folder; empty otherwise.
std::string confinedPath(const std::string& folder, const std::string& name) {
  // The names come from a message's remote path and display name, so one with path levels of its
  // own must not lead out of the folder. downloadAttachments() takes the empty result as a failed
  // download.
  if (folder.empty() || !QXPathUtil::isSafeFileName(name)) return std::string();
  const std::string path = folder + "/" + name;
  return QXPathUtil::isInsideFolder(path, folder) ? path : std::string();
}

}  // namespace

bool QXChatManager::checkAttachmentFile(const std::string& path, std::string& error) {
  // An empty path means that the body has nothing to upload in that place, so it passes.
  if (path.empty()) return true;
  if (!fileExists(path)) {
    error = path + " not exist";
    return false;
  }
  const uint64_t size = fileSize(path);
  if (size == 0) {
    error = path + " is empty";
    return false;
  }
  if (size > kMaxAttachmentBytes) {
    error = path + " is too big";
    return false;
  }
  return true;
}

// Tells whether the body's type carries a file, not whether a path is set: an image without a
// local path gives true and two empty strings. type() picks the cast, so it must agree with the
// body's real class.
bool QXChatManager::attachmentUploadPaths(const QXMessageBody& body, std::string& localPath,
                                          std::string& thumbnailPath) {
  localPath.clear();
  thumbnailPath.clear();
  switch (body.type()) {
    case QXMessageBody::VIDEO:
      // Among these types only a video has its thumbnail uploaded. The case then falls through, as
      // its main file is read like that of the others.
      thumbnailPath = static_cast<const QXVideoMessageBody&>(body).thumbnailLocalPath();
      [[fallthrough]];
    case QXMessageBody::IMAGE:
    case QXMessageBody::VOICE:
    case QXMessageBody::FILE:
      localPath = static_cast<const QXFileMessageBody&>(body).localPath();
      return true;
    default:
      return false;
  }
}

// Answers two questions about a failed upload: whether the request's error text is kept for the
// caller, and what must change before uploadFile() may repeat it. HTTP statuses other than 401
// reach the default, which ends the upload without a text.
QXChatManager::UploadFailureRule QXChatManager::uploadFailureRule(int result) {
  switch (result) {
    case -4:  // timeout
    case -3:  // connect failure
    case -2:  // other transport failure
      return {true, UploadRepeat::kNone};
    case 401:
      return {false, UploadRepeat::kNewToken};
    case -5:  // name resolution, protocol or TLS failure: another host may do
      return {true, UploadRepeat::kNextHost};
    case -6:  // the transfer is to be tried again
      return {true, UploadRepeat::kSameUrl};
    default:
      return {false, UploadRepeat::kNone};
  }
}

// Sends one file in at most two requests. For example, -5 on the first keeps its text and moves to
// the next host; if that one answers 500, the rule keeps no new text and the upload fails with the
// first request's text still in error.
bool QXChatManager::uploadFile(const std::string& path, bool withProgress,
                               const std::shared_ptr<QXMessage>& message, const char* logText,
                               std::string& remotePath, std::string& secret, std::string& error) {
  std::string url = configManager_->restBaseUrl(true, false) + "/chatfiles";
  // Kept as a whole and not just as a header string, because authorizationAfterRefusal() needs the
  // generation of the token that was refused.
  auto authorization = configManager_->authorization();
  QXHttpRequest::Progress progress;
  if (withProgress && message->callback()) {
    progress = percentReporter([this, message](int percent) {
      callbackProgress(message->callback(), message, percent);
    });
  }
  error.clear();
  for (int request = 0; request < 2; ++request) {
    QXHttpRequest http(url, {"Authorization:" + authorization.headerValue}, path, kTransferSeconds);
    http.setScope(configManager_->transferScope());
    std::string response;
    const int result = http.upload(response, progress);
    // A 2xx status ends the upload even when the answer cannot be parsed: the result is then false
    // and no second request follows.
    if (isSuccess(result)) return parseUploadAnswer(response, remotePath, secret);
    infoLog() << logText << result;
    const UploadFailureRule rule = uploadFailureRule(result);
    if (rule.keepsErrorText) error = http.errorDescription();
    if (request != 0) return false;  // the pass repeats once at most
    switch (rule.repeat) {
      case UploadRepeat::kNone:
        return false;
      case UploadRepeat::kNewToken:
        // The next round builds a new QXHttpRequest, so the new header value takes effect there.
        authorization = configManager_->authorizationAfterRefusal(authorization);
        break;
      case UploadRepeat::kNextHost: {
        const std::string next = configManager_->restBaseUrl(true, true);
        // restBaseUrl() returns an empty string when it gets no next host; appending the path to
        // that would give a URL without a host.
        if (next.empty()) return false;
        url = next + "/chatfiles";
        break;
      }
      case UploadRepeat::kSameUrl:
        break;
    }
  }
  return false;
}

// A file that fails checkAttachmentFile() sets final and is reported at once, even with attempts
// left, since another attempt would meet the same file. A failed upload marks the message FAIL and
// reports it only when no attempt is left.
bool QXChatManager::uploadAttachments(const std::shared_ptr<QXMessage>& message,
                                      bool moreAttemptsLeft, bool& final) {
  bool result = true;
  const auto failUpload = [&](int32_t code, const std::string& text) {
    // Set before the callback, so that whoever handles the error already finds the message in its
    // failed state.
    message->setStatus(QXMessage::FAIL);
    callbackError(message->callback(), message, std::make_shared<QXError>(code, text), false);
  };
  for (const auto& body : message->bodies()) {
    std::string localPath, thumbnailPath;
    if (!attachmentUploadPaths(*body, localPath, thumbnailPath)) continue;
    std::string error;
    // Both files are checked before either is sent, so a bad main file does not cost a thumbnail
    // upload first.
    if (!checkAttachmentFile(thumbnailPath, error) || !checkAttachmentFile(localPath, error)) {
      final = true;
      infoLog() << "uploadAttachments failed, file not exist: " << error;
      failUpload(QXError::FILE_INVALID, error);
      return false;
    }
    bool last = true;
    if (!thumbnailPath.empty()) {
      // attachmentUploadPaths() fills the thumbnail path for VIDEO bodies only, which is what
      // makes this cast valid.
      auto& video = static_cast<QXVideoMessageBody&>(*body);
      std::string remote, secret;
      // Sent without progress: its percentages would run up to 100 and then start again with the
      // main file.
      last = uploadFile(thumbnailPath, false, message, "uploadAttachments thumbnail failed: ",
                        remote, secret, error);
      if (last) {
        video.setThumbnailRemotePath(remote);
        video.setThumbnailSecretKey(secret);
      } else if (!moreAttemptsLeft) {
        failUpload(QXError::FILE_UPLOAD_FAILED, error);
        return false;
      }
    }
    if (!localPath.empty()) {
      auto& file = static_cast<QXFileMessageBody&>(*body);
      std::string remote, secret;
      last = uploadFile(localPath, true, message, "uploadAttachments failed: ", remote, secret,
                        error);
      if (last) {
        file.setRemotePath(remote);
        file.setSecretKey(secret);
      } else if (!moreAttemptsLeft) {
        failUpload(QXError::FILE_UPLOAD_FAILED, error);
        return false;
      }
    }
    result = last;
  }
  return result;
}

// ---- downloads ----

void QXChatManager::downloadMessageThumbnail(const std::shared_ptr<QXMessage>& message) {
  if (!message) return;
  // The task holds its own reference to the message and so keeps it alive until the queue has run
  // it.
  downloadQueue_->addTask([this, message] { downloadAttachments(message, true, true); });
}

void QXChatManager::downloadMessageAttachments(const std::shared_ptr<QXMessage>& message) {
  if (!message) return;
  downloadQueue_->addTask([this, message] { downloadAttachments(message, false, true); });
}

// Replaces the check for downloads of every chat manager in the process; an empty function takes
// it out again.
void QXChatManager::setDownloadCheck(DownloadCheck check) {
  std::lock_guard<std::mutex> lk(gDownloadCheckMutex);
  gDownloadCheck = std::move(check);
}

// Images and videos hold one status for the file and one for the thumbnail; for voice and file
// bodies the flag is not consulted. Other types are left alone, so downloadAttachments() can call
// this without looking at the type first.
void QXChatManager::setAttachmentDownloadStatus(QXMessageBody& body, int32_t status,
                                                bool thumbnail) {
  const auto s = static_cast<QXMessageBody::DownloadStatus>(status);
  switch (body.type()) {
    case QXMessageBody::VOICE:
    case QXMessageBody::FILE:
      static_cast<QXFileMessageBody&>(body).setDownloadStatus(s);
      break;
    case QXMessageBody::IMAGE:
      if (thumbnail)
        static_cast<QXImageMessageBody&>(body).setThumbnailDownloadStatus(s);
      else
        static_cast<QXFileMessageBody&>(body).setDownloadStatus(s);
      break;
    case QXMessageBody::VIDEO:
      if (thumbnail)
        static_cast<QXVideoMessageBody&>(body).setThumbnailDownloadStatus(s);
      else
        static_cast<QXFileMessageBody&>(body).setDownloadStatus(s);
      break;
    default:
      break;
  }
}

// Callers must test url: it stays empty when the body has no such file, when the remote path is
// not a URL with a path, or when no REST base is known, and secret and localPath may be filled
// even then.
void QXChatManager::attachmentDownloadSource(const QXMessageBody& body, bool thumbnail,
                                             std::string& url, std::string& secret,
                                             std::string& localPath) {
  url.clear();
  secret.clear();
  localPath.clear();
  std::string remote;
  const auto main = [&](const QXFileMessageBody& f) {
    remote = f.remotePath();
    secret = f.secretKey();
    localPath = f.localPath();
  };
  // Images and videos carry a thumbnail beside their file.
  const auto withThumbnail = [&](const auto& b) {
    if (!thumbnail) return main(b);
    remote = b.thumbnailRemotePath();
    secret = b.thumbnailSecretKey();
    localPath = b.thumbnailLocalPath();
  };
  switch (body.type()) {
    case QXMessageBody::IMAGE:
      withThumbnail(static_cast<const QXImageMessageBody&>(body));
      break;
    case QXMessageBody::VIDEO:
      withThumbnail(static_cast<const QXVideoMessageBody&>(body));
      break;
    case QXMessageBody::VOICE:
      main(static_cast<const QXFileMessageBody&>(body));
      break;
    case QXMessageBody::FILE:
      // A file body has no thumbnail, so remote and with it url stay empty. A voice body gives its
      // file in both modes.
      if (!thumbnail) main(static_cast<const QXFileMessageBody&>(body));
      break;
    default:
      break;
  }
  // Files are fetched from the current REST host only: the bearer token and
  // the share secret never go to a host that a peer's message named.
  const size_t scheme = remote.find("://");
  const size_t path = scheme == std::string::npos ? scheme : remote.find('/', scheme + 3);
  if (path == std::string::npos) return;
  // Asked for without the app key, because the kept path begins right after the host and already
  // holds everything that followed it.
  const std::string base = configManager_->restBaseUrl(false, false);
  if (base.empty()) return;
  url = base + remote.substr(path);
}

// ---- a download's temporary file ----

// The temporary file of one download in the user's downloads folder: made
// unique, known to removeDownloadLeftovers() as under way while it lives,
// and removed with it unless it was moved to its place.
class QXChatManager::PartialDownload {
 public:
  // The folder must exist, as mkstemp() does not create it. Both early returns leave path_ empty,
  // and the destructor then has nothing to undo.
  PartialDownload(QXChatManager& owner, const std::string& folder, const std::string& messageId)
      : owner_(owner) {
    if (folder.empty()) return;
    std::string name = folder + "/tmp_" + messageId + "_XXXXXX";
    // mkstemp() replaces the six X in the string's own buffer and creates the file at once, so two
    // downloads of one message get different names.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;
    ::close(fd);
    path_ = std::move(name);
    std::lock_guard<std::mutex> lk(owner_.downloadsMutex_);
    owner_.downloadsUnderWay_.insert(path_);
  }
  // Also runs when a continue or break leaves a round of the loop in downloadAttachments(), so
  // those exits need no cleanup of their own. The entry leaves the set only after the file was
  // removed or moved.
  ~PartialDownload() {
    if (path_.empty()) return;
    if (!moved_) removePath(path_);
    std::lock_guard<std::mutex> lk(owner_.downloadsMutex_);
    owner_.downloadsUnderWay_.erase(path_);
  }
  // A copy's destructor would remove the file and its entry while the first object still uses
  // them.
  PartialDownload(const PartialDownload&) = delete;
  PartialDownload& operator=(const PartialDownload&) = delete;

  // Empty when no temporary file could be made.
  const std::string& path() const { return path_; }
  // Puts the whole file in its place (its folder made when it went).
  bool moveTo(const std::string& localPath) {
    makeDirectories(directoryOfPath(localPath));
    // A failed rename leaves moved_ false, so the destructor still removes the temporary file.
    moved_ = renameFile(path_, localPath);
    return moved_;
  }

 private:
  // Held by reference: the manager must outlive this object, whose destructor uses its mutex and
  // its set.
  QXChatManager& owner_;
  std::string path_;
  bool moved_ = false;
};

// Removes what no living PartialDownload has registered, whatever its name, so nothing else may be
// kept in the downloads folder.
void QXChatManager::removeDownloadLeftovers() {
  const std::string folder = database_->downloadsFolder();
  if (folder.empty()) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> found;
  // With ec nothing is thrown for a folder that cannot be read: a missing one gives an empty list,
  // and a failed step ends the listing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    found.push_back(it->path().string());
  // Paths are matched as text. Both sides are folder + "/" + name, so downloadsFolder() must keep
  // to one spelling, without a slash at its end.
  std::lock_guard<std::mutex> lk(downloadsMutex_);
  for (const std::string& path : found)
    if (!downloadsUnderWay_.contains(path)) removePath(path);
}

// Takes the bodies in turn: download to a temporary file, check it, move it into place, set the
// status. With notify false the statuses are still set, but no callback is made.
void QXChatManager::downloadAttachments(const std::shared_ptr<QXMessage>& message, bool thumbnail,
                                        bool notify) {
  infoLog() << "downloadAttachments: " << message->msgId()
            << " isThumbnail: " << (thumbnail ? 1 : 0);
  // Remembered because the user may change while a transfer runs. It is compared again after each
  // download and before the message is handed on, so that one login's results are not reported
  // under the next.
  const std::string user = configManager_->loginUserName();
  const auto fail = [&](QXMessageBody& body, const std::string& text) {
    setAttachmentDownloadStatus(body, QXMessageBody::FAILED, thumbnail);
    if (notify)
      callbackError(message->callback(), message,
                    std::make_shared<QXError>(QXError::FILE_DOWNLOAD_FAILED, text), true);
  };
  for (const auto& body : message->bodies()) {
    if (!isLoggedInAs(user)) break;
    setAttachmentDownloadStatus(*body, QXMessageBody::DOWNLOADING, thumbnail);
    // A message without its own callback has the start of the download announced as a status
    // change instead.
    if (notify && !message->callback())
      callbackMessageAttachmentsStatusChanged(message,
                                              std::make_shared<QXError>(QXError::QX_NO_ERROR));
    std::string url, secret, localPath;
    attachmentDownloadSource(*body, thumbnail, url, secret, localPath);
    // This failure moves on to the next body, while a refused or failed transfer further down
    // leaves the loop.
    if (url.empty() || localPath.empty()) {
      if (isLoggedInAs(user)) fail(*body, std::string());
      continue;
    }
    QXVector<std::string> headers;
    headers.push_back("Authorization:" + configManager_->authorizationHeaderValue(false));
    // Only images get this header: a video's thumbnail was sent by uploadAttachments() as a file
    // of its own and is fetched by its own remote path.
    if (thumbnail && body->type() == QXMessageBody::IMAGE) headers.push_back("thumbnail:true");
    headers.push_back("share-secret:" + secret);
    // The file appears at its local path only when whole: it comes into a
    // temporary file of the downloads folder, removed if it is not.
    PartialDownload partial(*this, database_->downloadsFolder(), message->msgId());
    QXHttpRequest request(url, headers, partial.path(), kTransferSeconds);
    request.setScope(configManager_->transferScope());
    QXHttpRequest::Progress progress;
    if (notify && message->callback())
      progress = percentReporter([this, message](int percent) {
        callbackProgress(message->callback(), message, percent);
      });
    // Without a temporary file no request is sent; -1 is no success, so the body is marked FAILED
    // below.
    const int result = partial.path().empty() ? -1 : request.download(progress);
    if (!isLoggedInAs(user)) continue;
    // Asked before the result is judged, or a download that was cut short could be marked FAILED
    // instead of PENDING.
    if (request.cancelled()) {
      // The core's end cut it: nothing failed, it is to be fetched again.
      setAttachmentDownloadStatus(*body, QXMessageBody::PENDING, thumbnail);
      break;
    }
    const bool refused =
        isSuccess(result) && !downloadAccepted(body->type(), thumbnail, partial.path());
    if (refused) {
      // What the server sent is no such file: a copy an earlier download left
      // goes too, so nothing shows it as there and a later download fetches it.
      infoLog() << "downloadAttachments: the downloaded file was refused";
      removePath(localPath);
      fail(*body, "the downloaded file is not a readable attachment");
      break;
    }
    // The check above saw the temporary file; only now does it go to localPath, and SUCCEEDED is
    // set once the move has worked.
    if (isSuccess(result) && partial.moveTo(localPath)) {
      setAttachmentDownloadStatus(*body, QXMessageBody::SUCCEEDED, thumbnail);
      if (notify) callbackSuccess(message->callback(), message, true);
    } else {
      infoLog() << "downloadAttachments failed, error = " << result;
      fail(*body, isSuccess(result) ? "cannot move the file to " + localPath
                                    : request.errorDescription());
      break;
    }
  }
  // Done once for all bodies, and also after the loop was left early, so that FAILED and PENDING
  // are passed on too.
  if (isLoggedInAs(user)) conversationManager_->updateMessage(message);
}

// Builds local names from the remote name plus the display name's last extension: "u1" with
// "a.tar.gz" becomes folder + "/u1.gz", and a display name without a dot adds nothing.
void QXChatManager::assignLocalPaths(const std::shared_ptr<QXMessage>& message) {
  const std::string folder = database_->conversationFolder(message->conversationId());
  for (const auto& body : message->bodies()) {
    const auto type = body->type();
    if (type != QXMessageBody::IMAGE && type != QXMessageBody::VIDEO &&
        type != QXMessageBody::VOICE && type != QXMessageBody::FILE)
      continue;
    auto& file = static_cast<QXFileMessageBody&>(*body);
    const std::string name = remoteFileName(file.remotePath());
    const std::string& display = file.displayName();
    const size_t dot = display.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : display.substr(dot);
    // The extension runs from the last dot to the end and can hold a "/", as in "a.b/c".
    // confinedPath() then gives an empty path, and downloadAttachments() fails the body.
    file.setLocalPath(confinedPath(folder, name + extension));
    std::string thumbnailRemote;
    if (type == QXMessageBody::IMAGE)
      thumbnailRemote = static_cast<QXImageMessageBody&>(file).thumbnailRemotePath();
    else if (type == QXMessageBody::VIDEO)
      thumbnailRemote = static_cast<QXVideoMessageBody&>(file).thumbnailRemotePath();
    else
      continue;
    std::string thumbnailName = remoteFileName(thumbnailRemote);
    // If both remote names are "u1" and the file has no extension, the two would share one local
    // path and overwrite each other.
    if (thumbnailName == name) thumbnailName = "thumb_" + thumbnailName;
    const std::string thumbnailPath = confinedPath(folder, thumbnailName);
    if (type == QXMessageBody::IMAGE)
      static_cast<QXImageMessageBody&>(file).setThumbnailLocalPath(thumbnailPath);
    else
      static_cast<QXVideoMessageBody&>(file).setThumbnailLocalPath(thumbnailPath);
  }
}

}  // namespace quillon
