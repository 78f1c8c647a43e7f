/*
 * Describes movies from presets instead of decoding them. Presets sit in a process-wide map keyed
 * by the exact path string, and an asset copies its own when it is made. Duration, transform and
 * frame are then answered from that copy, without the lock and unaffected by later changes to the
 * map.
 */
#include "platform/av/URLAsset.h"

#include <cmath>
#include <map>
#include <mutex>

#include "platform/foundation/FileManager.h"

namespace av {

namespace {
std::mutex gAssetMu;
std::map<std::string, MoviePreset> gPresets;
}  // namespace

std::shared_ptr<URLAsset> URLAsset::assetWithPath(const std::string& path) {
  auto asset = std::make_shared<URLAsset>();
  asset->path_ = path;
  auto attributes = ns::FileManager::attributes(path);
  // A preset does not count for a missing file or a folder; the asset still comes back, with its
  // path but no video track.
  if (!attributes || attributes->type != ns::FileType::Regular)
    return asset;
  std::lock_guard<std::mutex> l(gAssetMu);
  if (auto it = gPresets.find(path); it != gPresets.end())
    asset->preset_ = it->second;
  return asset;
}

Time URLAsset::duration() const {
  // Written as a negation so that NaN also gives zero.
  if (!preset_ || !(preset_->durationSeconds > 0))
    return Time::make(0, kDurationTimescale);
  // Rounds to the nearest 1/600 s: 1.234 s is 740.4 units and becomes 740.
  return Time::make(std::llround(preset_->durationSeconds * kDurationTimescale),
                    kDurationTimescale);
}

ui::AffineTransform URLAsset::preferredTransform() const {
  return preset_ ? preset_->preferredTransform : ui::AffineTransform::identity();
}

std::shared_ptr<ui::Image> URLAsset::storedFrameAt(double seconds) const {
  // The negated test also refuses NaN; a time equal to the duration still has a frame.
  if (!preset_ || !(seconds >= 0) || seconds > preset_->durationSeconds)
    return nullptr;
  return preset_->frame;
}

void URLAsset::presetMovie(const std::string& path, MoviePreset preset) {
  std::lock_guard<std::mutex> l(gAssetMu);
  gPresets[path] = std::move(preset);
}

std::optional<MoviePreset> URLAsset::presetFor(const std::string& path) {
  std::lock_guard<std::mutex> l(gAssetMu);
  if (auto it = gPresets.find(path); it != gPresets.end())
    return it->second;
  return std::nullopt;
}

void URLAsset::resetPresets() {
  std::lock_guard<std::mutex> l(gAssetMu);
  gPresets.clear();
}

}  // namespace av
