/*
 * Runs each export on a detached worker thread: the session is marked Exporting, the worker picks
 * an outcome, copies the file when nothing stands in the way, stores status and error, and then
 * calls the handler. A process-wide script and path log, under gMu, are shared between sessions,
 * while mu_ guards one session's status and error. The worker reads outputPath without a lock, so
 * set it before starting and leave it alone until the handler runs.
 */
#include "platform/av/AssetExportSession.h"

#include <deque>
#include <thread>

#include "platform/av/URLAsset.h"
#include "platform/foundation/FileManager.h"

namespace av {

namespace {

constexpr const char* kExportErrorDomain = "AVFoundationErrorDomain";
constexpr int64_t kExportFailed = -11800;  // unknown error
constexpr int64_t kFileAlreadyExists = -11823;
constexpr int64_t kCancelled = -11838;  // operation stopped

std::mutex gMu;
std::deque<AssetExportSession::Outcome> gScript;
std::vector<std::string> gExported;

}  // namespace

std::vector<std::string> AssetExportSession::exportPresetsCompatibleWithAsset(
    const URLAsset& asset) {
  if (!ns::FileManager::exists(asset.path()) || ns::FileManager::isDirectory(asset.path()))
    return {};
  return {kAssetExportPresetLowQuality, kAssetExportPresetMediumQuality,
          kAssetExportPresetHighestQuality};
}

std::shared_ptr<AssetExportSession> AssetExportSession::exportSessionWithAsset(
    const std::shared_ptr<URLAsset>& asset,
    const std::string& presetName) {
  if (!asset)
    return nullptr;
  // This also turns away a missing file or a directory, since such an asset offers no presets for
  // the name to match.
  for (const auto& preset : exportPresetsCompatibleWithAsset(*asset))
    if (preset == presetName)
      return std::make_shared<AssetExportSession>(asset, presetName);
  return nullptr;
}

AssetExportSession::AssetExportSession(std::shared_ptr<URLAsset> asset, std::string presetName)
    : asset_(std::move(asset)), presetName_(std::move(presetName)) {}

AssetExportSessionStatus AssetExportSession::status() const {
  std::lock_guard lk(mu_);
  return status_;
}

std::optional<ns::Error> AssetExportSession::error() const {
  std::lock_guard lk(mu_);
  return error_;
}

void AssetExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
  {
    std::lock_guard lk(mu_);
    status_ = AssetExportSessionStatus::Exporting;
  }
  // The captured self keeps the session alive until the handler returns, even if the caller drops
  // it. The session must therefore already be owned by a shared_ptr.
  std::thread([self = shared_from_this(), handler = std::move(handler)] {
    self->run();
    if (handler)
      handler();
  }).detach();
}

void AssetExportSession::run() {
  Outcome outcome = Outcome::Complete;
  {
    std::lock_guard lk(gMu);
    // Logged before any check, so failed and cancelled exports are listed too.
    gExported.push_back(outputPath);
    if (!gScript.empty()) {
      outcome = gScript.front();
      gScript.pop_front();
    }
  }
  AssetExportSessionStatus status = AssetExportSessionStatus::Completed;
  std::optional<ns::Error> error;
  // A scripted result outranks the state of the disk: a scripted Cancel onto an existing file
  // gives -11838, not -11823.
  if (outcome == Outcome::Cancel) {
    status = AssetExportSessionStatus::Cancelled;
    error = ns::Error(kExportErrorDomain, kCancelled);
  } else if (outcome == Outcome::Fail || outputPath.empty()) {
    status = AssetExportSessionStatus::Failed;
    error = ns::Error(kExportErrorDomain, kExportFailed);
  } else if (ns::FileManager::exists(outputPath)) {
    status = AssetExportSessionStatus::Failed;
    error = ns::Error(kExportErrorDomain, kFileAlreadyExists);
  } else if (!ns::FileManager::copy(asset_->path(), outputPath)) {
    status = AssetExportSessionStatus::Failed;
    error = ns::Error(kExportErrorDomain, kExportFailed);
  } else if (auto preset = URLAsset::presetFor(asset_->path())) {
    URLAsset::presetMovie(outputPath, std::move(*preset));
  }
  // Locked only now, so status() is not held up by the copy and answers Exporting until then.
  std::lock_guard lk(mu_);
  status_ = status;
  error_ = std::move(error);
}

void AssetExportSession::scriptOutcome(Outcome outcome) {
  std::lock_guard lk(gMu);
  gScript.push_back(outcome);
}

void AssetExportSession::resetScript() {
  std::lock_guard lk(gMu);
  gScript.clear();
  gExported.clear();
}

std::vector<std::string> AssetExportSession::exportedPaths() {
  std::lock_guard lk(gMu);
  return gExported;
}

}  // namespace av
