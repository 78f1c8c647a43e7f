#pragma once
// URL loading on libcurl (NSURLSession). One worker thread per session runs
// a libcurl multi loop; completions and progress reports are posted to the
// queue the caller chooses, so the main thread never blocks. Redirects are
// followed by the session itself (http and https only) so that cookies are
// stored and sent per hop. TLS certificates and host names are always
// verified.
//
// Time-outs: a request fails with kURLErrorTimedOut after `timeoutInterval`
// seconds without traffic, measured on dispatch::Clock (so tests move it with
// the virtual clock).
//
// Cancel: a cancelled task that has not finished yet calls its completion
// once with kURLErrorCancelled; a finished task ignores cancel. Either way
// the completion runs exactly once.
//
// Downloads: a download streams into a temporary file in the home's
// temporary-downloads folder (temporaryDownloadsFolder(), where nothing but
// downloads writes) and renames it over the destination when complete;
// however it fails or is cancelled, that file goes with it. The app's end
// cancels every download under way (cancelDownloads), and a start removes
// what a process that could not end so (a crash, a kill) left in that folder
// (removeDownloadLeftovers). A destination on another filesystem than the
// folder (a rename cannot cross one) gets its temporary file beside it, named
// "<destination>.download-XXXXXX": removed all the same when the download
// ends, but not by a start, since a received or user file may bear such a
// name.
//
// Size caps: a reply held in memory (data, upload and synchronous tasks) ends
// with kURLErrorDataLengthExceedsMaximum, its body discarded, as soon as it
// declares or delivers more than the configuration's maxDataReplyBytes; a
// download streams to its file and ends the same way past its own cap.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpResponse.h"

namespace dispatch {
class Queue;
}

namespace ns {

class HttpTask {
 public:
  // Stops the transfer; see the session's notes on cancel.
  void cancel();
  bool isCancelled() const { return cancelled_->load(); }
  uint64_t identifier() const { return id_; }

  // Internal: made by HttpSession.
  struct Shared;
  HttpTask(uint64_t id, std::shared_ptr<std::atomic<bool>> cancelled, std::weak_ptr<Shared> engine)
      : id_(id), cancelled_(std::move(cancelled)), engine_(std::move(engine)) {}

 private:
  uint64_t id_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::weak_ptr<Shared> engine_;
};

class HttpSession {
 public:
  struct Configuration {
    // Default for requests whose timeoutInterval is 0 or less.
    double timeoutInterval = 60;
    // Upper bound on establishing a connection (real time, within libcurl).
    double connectTimeout = 30;
    std::string userAgent = "OrvantaParent";
    // nullptr: no cookie handling at all.
    HTTPCookieStorage* cookieStorage = &HTTPCookieStorage::shared();
    int maxRedirects = 16;
    // Largest reply body kept in memory; the app's largest expected reply
    // (a page of feed JSON, a web page) is far below it.
    int64_t maxDataReplyBytes = 16 * 1024 * 1024;
    // Default cap of a download to a file.
    int64_t maxDownloadBytes = 1024 * 1024 * 1024;
  };

  using Completion = std::function<void(const HttpResponse&)>;
  // Bytes moved in this step, bytes so far, bytes expected in all (-1 unknown).
  using Progress = std::function<void(int64_t step, int64_t done, int64_t expected)>;

  // The process-wide session with the default configuration.
  static HttpSession& shared();

  HttpSession();
  explicit HttpSession(Configuration config);
  // Unfinished tasks complete with kURLErrorCancelled; waits for the worker.
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const Configuration& configuration() const { return config_; }

  // Sends `request` and calls `completion` on `completionQueue` with the
  // reply (body in memory). The queue must outlive the task.
  std::shared_ptr<HttpTask> dataTask(HttpRequest request,
                                     Completion completion,
                                     dispatch::Queue& completionQueue);
  // As dataTask, reporting upload progress on the same queue; the request
  // usually carries a multipart form.
  std::shared_ptr<HttpTask> uploadTask(HttpRequest request,
                                       Completion completion,
                                       dispatch::Queue& completionQueue,
                                       Progress progress);
  // Streams the body of a 200 reply into a temporary file (see the notes on
  // downloads above) and renames it to `destinationPath` only when the
  // transfer is complete. On any failure (status other than 200, error, cancel, short
  // body, more than `maxBytes`) the temporary file is removed and a file
  // already at the destination stays untouched. response.filePath is set
  // when saved. `maxBytes` 0 or less: the configuration's maxDownloadBytes.
  std::shared_ptr<HttpTask> downloadTask(HttpRequest request,
                                         std::string destinationPath,
                                         Completion completion,
                                         dispatch::Queue& completionQueue,
                                         Progress progress = {},
                                         int64_t maxBytes = 0);
  // Sends `request` and blocks the calling thread until the reply, an error
  // or the time-out.
  HttpResponse sendSynchronous(HttpRequest request);

  // Called for every finished transfer of every session (on the session's
  // worker thread, before the caller hears), with the request as sent and the
  // wall-clock second it started. Used by the debug tools' network log; an
  // empty function removes the observer.
  using TransferObserver = std::function<
      void(const HttpRequest& request, const HttpResponse& response, double startWallSeconds)>;
  static void setTransferObserver(TransferObserver observer);

  // Transfers of every session, for tools that wait until the network is
  // quiet: a mark taken now, and whether a transfer begun since that mark is
  // still open. A transfer is open until its completion has run on its queue
  // and what that completion posted on from a worker queue has run too (see
  // dispatch::PendingWork), so its answer has reached the main queue.
  // Transfers started under dispatch::PendingWork::Unseen (traffic no screen
  // shows) count for none.
  static uint64_t transferMark();
  static bool transfersPendingSince(uint64_t mark);
  // The transfers begun since `mark` still open, and whether any of
  // `transfers` still is.
  static std::vector<uint64_t> transfersOpenSince(uint64_t mark);
  static bool anyTransferOpen(const std::vector<uint64_t>& transfers);
  // The app's end: transfers started under dispatch::PendingWork::Unseen that
  // are still under way (an upload to a log server that never answers) end
  // now as cancelled, so the end need not wait out their time-outs; one
  // started from then on (by work the end is still letting finish) ends as
  // cancelled at once, until allowUnseenTransfers().
  static void cancelUnseenTransfers();
  // A new app's start (the runner's next session in the same process):
  // unseen transfers go out again.
  static void allowUnseenTransfers();
  // The app's end: every transfer of every session still under way, seen or
  // not (a request a background task waits for in sendSynchronous, one a
  // screen waits for, an upload), ends now as cancelled, so the end waits
  // out none of their time-outs; one started from then on ends so at once,
  // until allowTransfers().
  static void cancelTransfers();
  static void allowTransfers();

  // The app's end: every download of every session still under way ends now
  // as cancelled, its temporary file removed, and one started from then on
  // ends so at once, until allowDownloads(). Waits up to `bound` for those
  // under way to have ended; false when some had not.
  static bool cancelDownloads(std::chrono::milliseconds bound);
  // A new app's start: downloads go out again.
  static void allowDownloads();
  // "<home>/tmp/partial-downloads" (ns::AppHome) of the home in use now.
  static std::string temporaryDownloadsFolder();
  // A start's clean-up: removes from `folder` (a temporary-downloads folder,
  // captured when the start began) the temporary files an earlier process's
  // downloads left there when it could not remove them: every regular file
  // directly in it; links are not followed, nor is a folder that is a link.
  // Those of this process's downloads under way stay, so it may run while
  // downloads start. How many went.
  static size_t removeDownloadLeftovers(const std::string& folder);
  // As removeDownloadLeftovers, for a folder of destinations where only
  // downloads write: files named "<name>.download-XXXXXX" directly in it, as
  // an earlier version streamed beside the destination. Never for a folder
  // that received or user files reach.
  static size_t removeDownloadLeftoversBeside(const std::string& folder);

 private:
  Configuration config_;
  std::shared_ptr<HttpTask::Shared> engine_;
};

}  // namespace ns
