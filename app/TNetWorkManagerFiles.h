#pragma once
// The file transfers of the app's API client: audio downloads into the local
// audio cache (Documents/audio/<md5 of the URL>.mp3) on `listenBookQueue`, one
// at a time; the splash image prefetch; the log upload of compressed record
// batches. They send through TNetWorkManager's session but add no common
// parameters and read no reply envelope.
//
// Downloads are grouped in jobs: one call of downLoadAudioFile or
// downLoadAudioUrls is one job. Every new audio call first cancels every job
// still running. A job ends exactly once: with its success block, or with its
// error block (one call per job, also when it was cancelled). A failing
// download stops only the rest of its own job. Each download streams into its
// own temporary file that is renamed into place when complete, so a failed or
// cancelled download never leaves a partial file and never removes a file that
// another download completed.
//
// The audio entry points and every callback run on the main queue.
//
// The app's end cancels the downloads under way with their temporary files
// (HttpSession::cancelDownloads); what a run that could not end so (a crash,
// a kill) left is removed by the next launch (removeDownloadLeftovers).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace dispatch {
class OperationQueue;
}

class TNetWorkManagerFiles {
 public:
  using Progress = std::function<void(double fraction)>;
  using Done = std::function<void()>;
  using BatchError = std::function<void(const std::string& message)>;

  static constexpr const char* kListenBookQueueName = "listenBookQueue";
  static constexpr const char* kAudioFolder = "audio";
  static constexpr const char* kWelcomeFolder = "welcome";
  static constexpr const char* kImageFolder = "image";
  static constexpr const char* kBatchErrorText = "资源下载失败，请从新尝试";
  // Seconds without traffic before a download or a log upload fails.
  static constexpr double kDownloadTimeout = 100;
  static constexpr double kLogUploadTimeout = 60;

  static std::shared_ptr<TNetWorkManagerFiles> sharedClient();
  ~TNetWorkManagerFiles();

  // One audio file. A cached file answers success at once; otherwise the
  // progress block gets bytes received / bytes expected.
  void downLoadAudioFile(const std::string& url, Progress ProgressBlock, Done sucess, Done error);
  // Audio files in array order (nil: success at once). Progress is files
  // present / files asked for after each completed download; success when all
  // are present; one error text for the whole batch otherwise.
  void downLoadAudioUrls(const ns::Value& urls,
                         Progress ProgressBlock,
                         Done sucess,
                         BatchError error);
  // Cancels every audio job; each one still running reports its error.
  void cancelAllAudioUrls();
  // The audio queue (made on first use), for inspection.
  dispatch::OperationQueue& listenBookQueue();

  // Splash prefetch into the "welcome" cache folder; nothing is reported.
  void downLoadUrls(const ns::Value& urls);
  // One image into the "image" cache folder (not a legal URL text: error).
  void downLoadOneImageFile(const std::string& url,
                            Progress ProgressBlock,
                            Done sucess,
                            Done error);
  // Downloads into Documents/mp3/getName(url); success gets "file://" + path,
  // error the text "error".
  void httpDownload(const std::string& url,
                    std::function<void(const std::string& fileURL)> sucess,
                    std::function<void(const std::string& message)> error);
  // Last two "/" pieces of the URL joined (or the only piece), ".mp3" added
  // when the name has no extension.
  static std::string getName(const std::string& url);
  // Path of the name inside Documents/mp3 (made on demand); "" when the name
  // would leave that folder or the folder cannot be made.
  static std::string localPath(const std::string& name);

  // Posts `postData` (gzip JSON) to a log channel from a background queue;
  // status 200 calls `sucess`, anything else `error`, on the main queue.
  // `params` is not used. No cookies travel either way.
  void httpPostLogRequset(const std::string& url,
                          const ns::Value& params,
                          ns::Data postData,
                          Done sucess,
                          Done error);

  // The launch's clean-up, on a background queue (no print waits for it):
  // the temporary files of downloads an earlier run of the app could not end
  // go from the home's temporary-downloads folder, and those an earlier
  // version streamed beside their destination go from the audio and welcome
  // folders, where only downloads write (md5 names). Nothing else in the
  // home is looked at: a received or user file may bear any name. Downloads
  // that start meanwhile keep theirs.
  static void removeDownloadLeftovers();

  // Jobs started and not yet ended (main queue).
  size_t runningJobCount() const;

  struct Job;
  class DownloadOperation;

 private:
  TNetWorkManagerFiles();
  void cancelJobs();
  void finishJob(const std::shared_ptr<Job>& job);
  void failJob(const std::shared_ptr<Job>& job);
  std::shared_ptr<DownloadOperation> queueDownload(const std::shared_ptr<Job>& job,
                                                   const std::string& url,
                                                   const std::string& path);

  mutable std::mutex mu_;
  std::unique_ptr<dispatch::OperationQueue> listenBookQueue_;
  std::vector<std::shared_ptr<Job>> jobs_;  // main queue
};
