#pragma once
// An MPEG-4 export of a movie file. There is no movie encoder in the
// stand-in layer: a completed export copies the source file to the output
// path and carries the source's URLAsset preset to it. Tests script how the
// next exports end (completed, failed or cancelled). The completion runs on
// a worker thread, as the platform's does.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace av {

class URLAsset;

inline constexpr const char* kAssetExportPresetHighestQuality = "AVAssetExportPresetHighestQuality";
inline constexpr const char* kAssetExportPresetMediumQuality = "AVAssetExportPresetMediumQuality";
inline constexpr const char* kAssetExportPresetLowQuality = "AVAssetExportPresetLowQuality";
inline constexpr const char* kFileTypeMPEG4 = "public.mpeg-4";

enum class AssetExportSessionStatus {
  Unknown = 0,
  Waiting = 1,
  Exporting = 2,
  Completed = 3,
  Failed = 4,
  Cancelled = 5
};

class AssetExportSession : public std::enable_shared_from_this<AssetExportSession> {
 public:
  // The presets offered for an asset: all of them for an existing file,
  // none otherwise.
  static std::vector<std::string> exportPresetsCompatibleWithAsset(const URLAsset& asset);
  // Null when the preset is not offered for the asset.
  static std::shared_ptr<AssetExportSession> exportSessionWithAsset(
      const std::shared_ptr<URLAsset>& asset,
      const std::string& presetName);

  std::string outputPath;  // a plain path
  std::string outputFileType;
  bool shouldOptimizeForNetworkUse = false;

  AssetExportSessionStatus status() const;
  std::optional<ns::Error> error() const;
  const std::string& presetName() const { return presetName_; }

  // Exports on a worker thread, then runs the handler there. The output
  // path must be set and free (an existing file fails the export).
  void exportAsynchronouslyWithCompletionHandler(std::function<void()> handler);

  // Tests: how the next exports end, in order (then they complete).
  enum class Outcome { Complete, Fail, Cancel };
  static void scriptOutcome(Outcome outcome);
  static void resetScript();
  // Paths of every export started, in order.
  static std::vector<std::string> exportedPaths();

  AssetExportSession(std::shared_ptr<URLAsset> asset, std::string presetName);

 private:
  void run();

  std::shared_ptr<URLAsset> asset_;
  std::string presetName_;
  mutable std::mutex mu_;
  AssetExportSessionStatus status_ = AssetExportSessionStatus::Waiting;
  std::optional<ns::Error> error_;
};

}  // namespace av
