#pragma once
// The chat kit's voice recorder and player with the proximity sensor.
// Voice messages are AMR-NB files (mode 7, 12.2 kbit/s): recording runs the
// platform's recorder into an AMR writer, playing decodes the file and keeps
// time with a player of its length. Completions run on the main queue. A
// recording shorter than one second is an error and leaves no file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Additions/NotificationAdditions.h"
#include "platform/av/AudioPlayer.h"
#include "platform/foundation/Error.h"

namespace av {
class AmrFileWriter;
class AudioRecorder;
}  // namespace av

class QuilAudioDeviceManagerDelegate {
 public:
  virtual ~QuilAudioDeviceManagerDelegate() = default;
  // The proximity sensor saw something come close (true) or go away.
  virtual void proximitySensorChanged(bool /*isCloseToUser*/) {}
};

class QuilAudioDeviceManager : public av::AudioPlayerDelegate,
                               public ov::NotificationObserver,
                               public std::enable_shared_from_this<QuilAudioDeviceManager> {
 public:
  static constexpr double kMinRecordDuration = 1.0;
  static constexpr const char* kErrorDomain = "QuilAudioDeviceManager";
  static constexpr int64_t kErrorRecordTooShort = 1;
  static constexpr int64_t kErrorStartFailed = 2;
  static constexpr int64_t kErrorNotRecording = 3;
  static constexpr int64_t kErrorPlayFailed = 4;

  static std::shared_ptr<QuilAudioDeviceManager> sharedInstance();

  std::weak_ptr<QuilAudioDeviceManagerDelegate> delegate;

  // The folder of recorded voice files (Documents/chatbuffer).
  static std::string recordFolder();

  using StartCompletion = std::function<void(const std::optional<ns::Error>&)>;
  using StopCompletion = std::function<
      void(const std::string& path, int64_t duration, const std::optional<ns::Error>&)>;
  // Records into recordFolder()/<fileName>.amr; a running recording is
  // cancelled first.
  void asyncStartRecordingWithFileName(const std::string& fileName, StartCompletion completion);
  // The file and its whole seconds; an error (and no file) when it is too
  // short or nothing was recording.
  void asyncStopRecordingWithCompletion(StopCompletion completion);
  // Ends the recording and removes its file.
  void cancelCurrentRecording();
  bool isRecording() const;

  using PlayCompletion = std::function<void(const std::optional<ns::Error>&)>;
  // Plays an AMR-NB file; the completion runs when playback ends by itself
  // (or at once with the error of a file that does not decode). A playback
  // under way is stopped first, without its completion.
  void asyncPlayingWithPath(const std::string& path, PlayCompletion completion);
  void stopPlaying();
  bool isPlaying() const;
  // The path being played ("" when none).
  const std::string& playingPath() const { return playingPath_; }

  void enableProximitySensor();
  void disableProximitySensor();
  bool isProximitySensorEnabled() const;

  void audioPlayerDidFinishPlaying(av::AudioPlayer&, bool successfully) override;
  void handleNotification(const ns::Notification& notification) override;

  // Tests: no recording, no playback, sensor off, no delegate.
  void resetForTesting();

 private:
  std::shared_ptr<av::AudioRecorder> recorder_;
  std::shared_ptr<av::AmrFileWriter> writer_;
  std::shared_ptr<av::AudioPlayer> player_;
  std::string playingPath_;
  PlayCompletion playCompletion_;
};
