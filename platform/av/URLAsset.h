#pragma once
// A movie file as a media asset. There is no movie decoder in the stand-in
// layer, so what a file holds is preset by tests: its
// duration, the frame its video track shows and the track's preferred
// transform (how the stored picture is turned for display). A file without
// a preset, or one that does not exist, has no video track and no frames.
// Presets are taken when the asset is made. Any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Geometry.h"

namespace ui {
class Image;
}

namespace av {

// A time as a value over a timescale (value 10, timescale 10 is 1 s).
struct Time {
  int64_t value = 0;
  int32_t timescale = 1;

  static Time make(int64_t value, int32_t timescale) { return {value, timescale}; }
  // 0 for a timescale that is not positive.
  double seconds() const { return timescale > 0 ? static_cast<double>(value) / timescale : 0; }
};

// What a movie file holds.
struct MoviePreset {
  // The picture as stored (before the track's transform); none when no
  // frame of the file can be decoded.
  std::shared_ptr<ui::Image> frame;
  double durationSeconds = 0;
  // Rotations by right angles only; identity for an upright recording.
  ui::AffineTransform preferredTransform;
};

class URLAsset {
 public:
  static constexpr int32_t kDurationTimescale = 600;

  static std::shared_ptr<URLAsset> assetWithPath(const std::string& path);

  const std::string& path() const { return path_; }
  bool hasVideoTrack() const { return preset_.has_value(); }
  // Zero without a video track.
  Time duration() const;
  ui::AffineTransform preferredTransform() const;
  // The stored picture at `seconds`; none without a video track, without a
  // decodable frame, or outside 0...duration.
  std::shared_ptr<ui::Image> storedFrameAt(double seconds) const;

  // Tests: what the file at `path` holds.
  static void presetMovie(const std::string& path, MoviePreset preset);
  static void resetPresets();
  // The preset of `path`, if any (copies of a movie carry it along).
  static std::optional<MoviePreset> presetFor(const std::string& path);

 private:
  std::string path_;
  std::optional<MoviePreset> preset_;
};

}  // namespace av
