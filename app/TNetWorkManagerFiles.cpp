/*
 * Fetches remote files into folders under Documents and posts compressed log batches, all over the
 * session owned by TNetWorkManager. An audio call becomes a Job holding one DownloadOperation per
 * file not yet cached. The operation blocks its slot on a serial queue while the session
 * transfers, then hops to the main queue, where the job's count decides between progress, success
 * and failure. Job state needs no lock because it stays on the main queue; the flag `failed` is
 * atomic since transfer threads use it as well. Image, splash and mp3 downloads bypass jobs and
 * that queue, so they may overlap with audio.
 */
#include "app/TNetWorkManagerFiles.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>

#include "app/GlobalUtils.h"
#include "app/StringCategory.h"
#include "app/TNetWorkManager.h"
#include "platform/dispatch/Operation.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/HttpSession.h"

namespace {

// Shared by the audio operations and the plain downloads, so one timeout applies to both.
ns::HttpRequest downloadRequest(const std::string& url) {
  ns::HttpRequest request("GET", url);
  request.timeoutInterval = TNetWorkManagerFiles::kDownloadTimeout;
  return request;
}

// Escapes what may not stand in a URL as it is (non-ASCII bytes, controls,
// blanks and a few delimiters); everything else, '%' included, stays.
std::string escapeURL(const std::string& url) {
  // Each escaped byte becomes '%' plus its high and low four bits in hex: a blank (0x20) gives
  // "%20", byte 0xE8 gives "%E8". A multi-byte UTF-8 character therefore becomes several escapes.
  // Because '%' itself passes through, a URL that is already escaped is not escaped twice.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f ||
        std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A download that ended with its file in place.
bool fileArrived(const ns::HttpResponse& response) {
  return !response.failed() && !response.filePath.empty();
}

// Downloads `url` to `path` on the app session; `done` runs on the main queue
// with whether a file arrived and where.
void downloadToFile(const std::string& url,
                    const std::string& path,
                    std::function<void(bool ok, const std::string& filePath)> done,
                    ns::HttpSession::Progress progress = {}) {
  // The completion runs on the client's completion queue, so the outcome is worked out there and
  // just the flag and the path are carried to the main queue. `progress` is not moved over: it
  // runs wherever the session calls it, and a caller that touches the screen must hop by itself.
  auto manager = TNetWorkManager::sharedClient();
  manager->session().downloadTask(
      downloadRequest(url), path,
      [done = std::move(done)](const ns::HttpResponse& response) {
        const bool ok = fileArrived(response);
        dispatch::onMain([ok, filePath = response.filePath, done] { done(ok, filePath); });
      },
      manager->completionQueue(), std::move(progress));
}

// An empty path counts as absent, which sends a URL without a usable cache path into the download
// branch, where the callers turn it into a failure.
bool fileExists(const std::string& path) {
  return !path.empty() && ns::FileManager::exists(path);
}

}  // namespace

// One audio call: a single file (progress in bytes) or a batch (progress in
// files). Touched on the main queue only.
struct TNetWorkManagerFiles::Job {
  bool batch = false;
  // Files asked for, cached ones included; `count` is how many of them are present. The job
  // succeeds when count reaches total.
  size_t total = 0;
  size_t count = 0;
  // Set once by finishJob and never cleared. Reports that reach the main queue afterwards see it
  // and do nothing, which keeps the job to a single final callback.
  bool ended = false;
  Progress progress;
  Done sucess;
  Done error;
  // Used when `batch` is true; a single-file job reports through `error`, which takes no text.
  BatchError batchError;
  // Kept so that failJob can stop them. The operations refer back to the job weakly, so this list
  // forms no ownership cycle.
  std::vector<std::shared_ptr<DownloadOperation>> operations;
  // Set on the transfer thread when one of the job's files fails, before the
  // queue slot is released, so the job's next file is not fetched while the
  // failure report is still on its way to the main queue.
  std::shared_ptr<std::atomic<bool>> failed = std::make_shared<std::atomic<bool>>(false);
};

// A download that occupies its queue slot until the transfer has ended, so the
// queue runs one transfer at a time. stop() cancels it whether it is waiting in
// the queue or transferring.
class TNetWorkManagerFiles::DownloadOperation : public dispatch::Operation {
 public:
  using Finished = std::function<void(const ns::HttpResponse&)>;
  using Bytes = std::function<void(int64_t done, int64_t expected)>;

  DownloadOperation(std::string url,
                    std::string path,
                    std::shared_ptr<std::atomic<bool>> jobFailed,
                    Finished finished,
                    Bytes bytes)
      : url_(std::move(url)),
        path_(std::move(path)),
        jobFailed_(std::move(jobFailed)),
        finished_(std::move(finished)),
        bytes_(std::move(bytes)) {}

  // Works at any stage. cancel() marks the operation itself, while stopped_ covers the gap in
  // which main() has begun but has not stored its task yet: task_ is still null here, and main()
  // finds the flag once it has the task.
  void stop() {
    cancel();
    std::shared_ptr<ns::HttpTask> task;
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
      task = task_;
    }
    if (task)
      task->cancel();
  }

 protected:
  // Runs on the operation queue and returns only when the transfer is over, since returning is
  // what frees the slot for the next file.
  void main() override {
    {
      std::lock_guard lock(mu_);
      // Returning here reports nothing. That is enough because whoever set either flag also ends
      // the job: failJob stops operations after marking the job ended, and a failed sibling has
      // its own report under way.
      if (stopped_ || jobFailed_->load())
        return;
    }
    auto manager = TNetWorkManager::sharedClient();
    auto finished = finished_;
    auto bytes = bytes_;
    auto task = manager->session().downloadTask(
        downloadRequest(url_), path_,
        [this, finished](const ns::HttpResponse& response) {
          // The order matters: first the flag, then the report, then done_. Once done_ is set,
          // main() can return and the next operation may start, and it must already see the
          // failure. Capturing `this` is sound because main() keeps waiting until this handler has
          // set done_.
          if (!fileArrived(response))
            jobFailed_->store(true);
          finished(response);
          std::lock_guard lock(mu_);
          done_ = true;
          cv_.notify_all();
        },
        manager->completionQueue(),
        [bytes](int64_t, int64_t done, int64_t expected) { bytes(done, expected); });
    if (!task)
      return;
    // From here stop() can reach the task through task_. If it ran earlier, it could only set
    // stopped_, so the cancel is made up for here; otherwise a stopped download would run to its
    // end.
    std::unique_lock lock(mu_);
    task_ = task;
    if (stopped_)
      task->cancel();
    // The session completes every task exactly once (cancel included).
    cv_.wait(lock, [this] { return done_; });
  }

 private:
  const std::string url_;
  const std::string path_;
  const std::shared_ptr<std::atomic<bool>> jobFailed_;
  const Finished finished_;
  const Bytes bytes_;
  // Guards task_, stopped_ and done_, which are shared by the caller of stop(), the operation's
  // thread and the completion queue.
  std::mutex mu_;
  std::condition_variable cv_;
  std::shared_ptr<ns::HttpTask> task_;
  bool stopped_ = false;
  bool done_ = false;
};

std::shared_ptr<TNetWorkManagerFiles> TNetWorkManagerFiles::sharedClient() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static const auto* shared = new std::shared_ptr<TNetWorkManagerFiles>(new TNetWorkManagerFiles());
  return *shared;
}

TNetWorkManagerFiles::TNetWorkManagerFiles() = default;

TNetWorkManagerFiles::~TNetWorkManagerFiles() = default;

// The lock covers creation alone. The queue is never replaced afterwards, so the returned
// reference stays valid as long as this object. A limit of one makes downloads run singly, in the
// order they were added.
dispatch::OperationQueue& TNetWorkManagerFiles::listenBookQueue() {
  std::lock_guard lock(mu_);
  if (!listenBookQueue_) {
    listenBookQueue_ = std::make_unique<dispatch::OperationQueue>(kListenBookQueueName);
    listenBookQueue_->setMaxConcurrentOperationCount(1);
  }
  return *listenBookQueue_;
}

size_t TNetWorkManagerFiles::runningJobCount() const {
  return jobs_.size();
}

void TNetWorkManagerFiles::cancelJobs() {
  listenBookQueue().cancelAllOperations();
  // Iterates over a copy because failJob removes the job from jobs_, which would invalidate the
  // iterators of this loop.
  auto jobs = jobs_;
  for (const auto& job : jobs)
    failJob(job);
}

void TNetWorkManagerFiles::cancelAllAudioUrls() {
  cancelJobs();
}

// Must come before the job's final block is called. That block may start another audio call, whose
// cancelJobs would otherwise still find this job and report an error for it as well.
void TNetWorkManagerFiles::finishJob(const std::shared_ptr<Job>& job) {
  job->ended = true;
  jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
}

// Ends the job with its one error report and stops what is left of it; the
// temporary files of stopped transfers go with them, completed files stay.
void TNetWorkManagerFiles::failJob(const std::shared_ptr<Job>& job) {
  if (job->ended)
    return;
  // Marking the job ended before stopping its operations makes the cancelled transfers' own
  // failure reports fall through unnoticed, leaving the one error below.
  finishJob(job);
  for (const auto& op : job->operations)
    op->stop();
  if (job->batch) {
    if (job->batchError)
      job->batchError(kBatchErrorText);
  } else if (job->error) {
    job->error();
  }
}

// Builds the operation and adds it to the job, but does not start it; the caller puts it on the
// queue. Both callbacks hold the job weakly: jobs_ keeps it alive while it runs, and a report for
// a job already released finds nothing to lock.
std::shared_ptr<TNetWorkManagerFiles::DownloadOperation> TNetWorkManagerFiles::queueDownload(
    const std::shared_ptr<Job>& job,
    const std::string& url,
    const std::string& path) {
  std::weak_ptr<Job> weakJob = job;
  auto self = sharedClient();
  auto finished = [self, weakJob](const ns::HttpResponse& response) {
    const bool ok = fileArrived(response);
    dispatch::onMain([self, weakJob, ok] {
      auto job = weakJob.lock();
      if (!job || job->ended)
        return;
      if (!ok) {
        self->failJob(job);
        return;
      }
      // For a batch of 4 with 1 file cached, count starts at 1, so the first finished download
      // reports 2 / 4 = 0.5. The last one reports 1.0 before the success block runs.
      ++job->count;
      if (job->batch && job->progress)
        job->progress(static_cast<double>(job->count) / static_cast<double>(job->total));
      if (job->count >= job->total) {
        self->finishJob(job);
        if (job->sucess)
          job->sucess();
      }
    });
  };
  auto bytes = [weakJob](int64_t done, int64_t expected) {
    // Without a known length there is no fraction to give, and zero would be a division by zero.
    // With 250 of 1000 bytes received the block gets 0.25.
    if (expected <= 0)
      return;
    const double fraction = static_cast<double>(done) / static_cast<double>(expected);
    dispatch::onMain([weakJob, fraction] {
      auto job = weakJob.lock();
      // Byte progress is for single files; in a batch it would mix with the per-file fractions and
      // make the value jump back.
      if (job && !job->ended && !job->batch && job->progress)
        job->progress(fraction);
    });
  };
  auto op = std::make_shared<DownloadOperation>(url, path, job->failed, finished, bytes);
  job->operations.push_back(op);
  return op;
}

void TNetWorkManagerFiles::downLoadAudioFile(const std::string& url,
                                             Progress ProgressBlock,
                                             Done sucess,
                                             Done error) {
  // Comes before the cache check, so even a cached file ends the jobs still running, and their
  // error blocks run before this call's success block.
  cancelJobs();
  const std::string path = app::str::getLocalMd5PathFromDocument(url, kAudioFolder);
  if (fileExists(path)) {
    if (sucess)
      sucess();
    return;
  }
  auto job = std::make_shared<Job>();
  job->total = 1;
  job->progress = std::move(ProgressBlock);
  job->sucess = std::move(sucess);
  job->error = std::move(error);
  jobs_.push_back(job);
  // The job is registered first so that failJob handles this case like other failures. The error
  // block runs before this function returns.
  if (path.empty()) {
    failJob(job);
    return;
  }
  listenBookQueue().addOperation(queueDownload(job, url, path));
}

void TNetWorkManagerFiles::downLoadAudioUrls(const ns::Value& urls,
                                             Progress ProgressBlock,
                                             Done sucess,
                                             BatchError error) {
  // Nil returns ahead of cancelJobs, so running jobs carry on. An empty array goes further: it
  // cancels them and then succeeds at 0 >= 0.
  if (urls.isNil()) {
    if (sucess)
      sucess();
    return;
  }
  cancelJobs();
  auto job = std::make_shared<Job>();
  job->batch = true;
  // Duplicates count separately here and below, each with its own operation when missing, so count
  // can still reach total.
  job->total = urls.count();
  job->progress = std::move(ProgressBlock);
  job->sucess = std::move(sucess);
  job->batchError = std::move(error);

  std::vector<std::pair<std::string, std::string>> missing;
  for (const auto& item : urls.items()) {
    const std::string url = item.stringValue();
    const std::string path = app::str::getLocalMd5PathFromDocument(url, kAudioFolder);
    if (fileExists(path))
      ++job->count;
    else
      missing.emplace_back(url, path);
  }
  if (job->count >= job->total) {
    if (job->sucess)
      job->sucess();
    return;
  }
  jobs_.push_back(job);
  for (const auto& [url, path] : missing) {
    // Checked for the whole batch before the first operation is built, so one URL without a path
    // fails the batch with nothing downloaded.
    if (path.empty()) {
      failJob(job);
      return;
    }
  }
  for (const auto& [url, path] : missing)
    queueDownload(job, url, path);
  // Queued only once the whole batch is known, so a failure of the first one
  // cannot race the queueing of the rest.
  auto& queue = listenBookQueue();
  for (const auto& op : job->operations)
    queue.addOperation(op);
}

void TNetWorkManagerFiles::removeDownloadLeftovers() {
  dispatch::PendingWork::Unseen unseen;
  // The folders of the home this start runs in, not of one set later.
  const std::string documents = ns::AppHome::documents();
  // Both folder lists are evaluated in the capture, on the calling thread; only the removal itself
  // runs in the background.
  dispatch::Queue::global(dispatch::Queue::Priority::Background)
      .async([partial = ns::HttpSession::temporaryDownloadsFolder(),
              besideFolders = std::vector<std::string>{documents + "/" + kAudioFolder,
                                                       documents + "/" + kWelcomeFolder}] {
        ns::HttpSession::removeDownloadLeftovers(partial);
        for (const auto& folder : besideFolders)
          ns::HttpSession::removeDownloadLeftoversBeside(folder);
      });
}

void TNetWorkManagerFiles::downLoadUrls(const ns::Value& urls) {
  auto manager = TNetWorkManager::sharedClient();
  // There is no cache check, so every call fetches the images again. A URL without a path is
  // skipped and the rest continue.
  for (const auto& item : urls.items()) {
    const std::string url = item.stringValue();
    const std::string path = app::str::getLocalMd5PathFromDocument(url, kWelcomeFolder);
    if (path.empty())
      continue;
    manager->session().downloadTask(
        downloadRequest(url), path, [](const ns::HttpResponse&) {}, manager->completionQueue());
  }
}

void TNetWorkManagerFiles::downLoadOneImageFile(const std::string& url,
                                                Progress ProgressBlock,
                                                Done sucess,
                                                Done error) {
  const std::string path = GlobalUtils::isLegalString(ns::Value(url))
                               ? app::str::getLocalMd5PathFromDocument(url, kImageFolder)
                               : std::string();
  // This error runs directly inside the call, while the outcome of a started download arrives
  // later on the main queue.
  if (path.empty()) {
    if (error)
      error();
    return;
  }
  downloadToFile(
      url, path,
      [sucess, error](bool ok, const std::string&) {
        if (ok && sucess)
          sucess();
        else if (!ok && error)
          error();
      },
      [ProgressBlock](int64_t, int64_t done, int64_t expected) {
        if (expected <= 0 || !ProgressBlock)
          return;
        const double fraction = static_cast<double>(done) / static_cast<double>(expected);
        dispatch::onMain([ProgressBlock, fraction] { ProgressBlock(fraction); });
      });
}

std::string TNetWorkManagerFiles::getName(const std::string& url) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t slash = url.find('/', start);
    pieces.push_back(
        url.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  std::string name = pieces.size() > 1 ? pieces[pieces.size() - 2] + pieces.back() : pieces.front();
  // A path extension: a "." that is neither first nor last in the name.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    name += ".mp3";
  return name;
}

std::string TNetWorkManagerFiles::localPath(const std::string& name) {
  const std::string folder = ns::AppHome::documents() + "/mp3";
  if (!ns::FileManager::createDirectory(folder, true))
    return "";
  // confinedPath keeps the name, which comes from a URL, inside the folder; no value becomes the
  // empty path that httpDownload treats as an error.
  return ns::confinedPath(folder, name).value_or("");
}

void TNetWorkManagerFiles::httpDownload(const std::string& url,
                                        std::function<void(const std::string&)> sucess,
                                        std::function<void(const std::string&)> error) {
  const std::string path = localPath(getName(url));
  if (path.empty()) {
    // Posted rather than called directly, so the caller gets its error after this function has
    // returned, as with a failed download.
    dispatch::onMain([error] {
      if (error)
        error("error");
    });
    return;
  }
  downloadToFile(url, path, [sucess, error](bool ok, const std::string& filePath) {
    if (ok && sucess)
      sucess("file://" + filePath);
    else if (!ok && error)
      error("error");
  });
}

void TNetWorkManagerFiles::httpPostLogRequset(const std::string& url,
                                              const ns::Value& params,
                                              ns::Data postData,
                                              Done sucess,
                                              Done error) {
  (void)params;
  ns::HttpRequest request("POST", escapeURL(url));
  request.timeoutInterval = kLogUploadTimeout;
  request.handleCookies = false;
  // The body is sent as it comes; the gzip header below merely declares it, so the caller must
  // have compressed the data.
  request.body = std::move(postData);
  request.setHeader("Content-Type", "application/json; charset=UTF-8");
  request.setHeader("Content-Encoding", "gzip");
  request.setHeader("Accept-Encoding", "gzip");
  // Log uploads reach no screen: no print waits for them.
  dispatch::PendingWork::Unseen unseen;
  dispatch::Queue::global().async([request = std::move(request), sucess = std::move(sucess),
                                   error = std::move(error)]() mutable {
    // A second guard, because the one above goes out of scope when the function returns, while
    // this block runs on another thread. The blocking send is the reason for the background queue.
    dispatch::PendingWork::Unseen unseen;
    const ns::HttpResponse response =
        TNetWorkManager::sharedClient()->session().sendSynchronous(std::move(request));
    // Exactly 200 counts: a 204 is reported as an error.
    const bool ok = !response.failed() && response.statusCode == 200;
    dispatch::onMain([ok, sucess, error] {
      if (ok && sucess)
        sucess();
      else if (!ok && error)
        error();
    });
  });
}
