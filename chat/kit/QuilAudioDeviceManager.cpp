/*
 * Records voice messages into AMR files, plays them back, and passes changes of the proximity
 * sensor to a delegate. One recording and one playback are held at a time, each in its own
 * members, and a new start first ends the old one of its kind. Stopping or cancelling moves the
 * recorder and writer out of the members at once, while the fate of the file is settled later in
 * the recorder's handlers. Playback decodes the whole file up front, then waits for the player's
 * finish callback to run the stored completion.
 */
#include "chat/kit/QuilAudioDeviceManager.h"

#include <cmath>

#include "platform/av/AmrCodec.h"
#include "platform/av/AmrFileWriter.h"
#include "platform/av/AudioRecorder.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Device.h"

namespace {

ns::Error managerError(int64_t code) {
  return ns::Error(QuilAudioDeviceManager::kErrorDomain, code);
}

}  // namespace

std::shared_ptr<QuilAudioDeviceManager> QuilAudioDeviceManager::sharedInstance() {
  // Held through a pointer that is never deleted, so the manager is not destroyed at exit while a
  // late callback may still reach it.
  static auto* manager = new std::shared_ptr<QuilAudioDeviceManager>(
      std::make_shared<QuilAudioDeviceManager>());
  return *manager;
}

std::string QuilAudioDeviceManager::recordFolder() {
  return ns::AppHome::documents() + "/chatbuffer";
}

void QuilAudioDeviceManager::asyncStartRecordingWithFileName(const std::string& fileName,
                                                             StartCompletion completion) {
  // Comes before the name is checked, so a refused name also ends the recording under way.
  cancelCurrentRecording();
  // The name is the screen's own digits; anything else stays in the folder.
  std::string name = fileName;
  // "a/b" is recorded as a_b.amr.
  for (char& c : name)
    if (c == '/' || c == '\\')
      c = '_';
  if (name.empty() || name == "." || name == "..") {
    if (completion)
      completion(managerError(kErrorStartFailed));
    return;
  }
  writer_ = std::make_shared<av::AmrFileWriter>(recordFolder() + "/" + name + ".amr");
  recorder_ = av::AudioRecorder::create();
  recorder_->setFileWriter(writer_);
  const bool started = recorder_->start();
  // Dropping both members makes a later stop report kErrorNotRecording.
  if (!started) {
    recorder_.reset();
    writer_.reset();
  }
  if (completion)
    completion(started ? std::nullopt : std::optional<ns::Error>(managerError(kErrorStartFailed)));
}

void QuilAudioDeviceManager::asyncStopRecordingWithCompletion(StopCompletion completion) {
  auto recorder = std::move(recorder_);
  auto writer = std::move(writer_);
  if (!recorder || !writer) {
    if (completion)
      dispatch::onMain([completion] { completion("", 0, managerError(kErrorNotRecording)); });
    return;
  }
  // The handlers hold the writer by value, because its path and length are read only after the
  // recorder has finished.
  auto finish = [completion, writer](std::optional<ns::Error> error) {
    dispatch::onMain([completion, writer, error] {
      const std::string path = writer->filePath();
      // Rounds down before the check: 1.9 seconds is reported as 1, and 0.9 becomes 0 and is too
      // short.
      const auto seconds = static_cast<int64_t>(std::floor(writer->recordedSeconds()));
      std::optional<ns::Error> outcome = error;
      if (!outcome && seconds < kMinRecordDuration)
        outcome = managerError(kErrorRecordTooShort);
      // A recorder error and a short recording end alike: the file is removed and the completion
      // gets an empty path and 0.
      if (outcome)
        ns::FileManager::remove(path);
      if (completion)
        completion(outcome ? "" : path, outcome ? 0 : seconds, outcome);
    });
  };
  // Both handlers are set before stop(), so that even a stop that finishes at once finds them.
  recorder->setStoppedHandler([finish] { finish(std::nullopt); });
  recorder->setErrorHandler([finish](const ns::Error& e) { finish(e); });
  recorder->stop();
}

void QuilAudioDeviceManager::cancelCurrentRecording() {
  auto recorder = std::move(recorder_);
  auto writer = std::move(writer_);
  if (!recorder || !writer)
    return;
  const std::string path = writer->filePath();
  // The file is removed only when the recorder reports that it has stopped or failed, since it may
  // still be written until then.
  recorder->setStoppedHandler([path] { ns::FileManager::remove(path); });
  recorder->setErrorHandler([path](const ns::Error&) { ns::FileManager::remove(path); });
  recorder->stop();
}

bool QuilAudioDeviceManager::isRecording() const {
  return recorder_ && recorder_->isRecording();
}

void QuilAudioDeviceManager::asyncPlayingWithPath(const std::string& path,
                                                  PlayCompletion completion) {
  stopPlaying();
  std::optional<ns::Error> error;
  auto bytes = ns::FileManager::read(path);
  if (!bytes) {
    error = managerError(kErrorPlayFailed);
  } else {
    auto samples = av::AmrCodec::decode(*bytes);
    if (!samples || samples->empty()) {
      error = managerError(kErrorPlayFailed);
    } else {
      // The player gets only a length: 16000 samples at AMR-NB's 8000 a second make 2 seconds.
      player_ = std::make_shared<av::AudioPlayer>(static_cast<double>(samples->size()) /
                                                  av::AmrCodec::kSampleRate);
      player_->setDelegate(weak_from_this());
      player_->prepareToPlay();
      if (!player_->play()) {
        player_.reset();
        error = managerError(kErrorPlayFailed);
      }
    }
  }
  if (error) {
    if (completion)
      completion(error);
    return;
  }
  // Stored only once playback runs; a failed start has already handed its error to the completion
  // and leaves both members empty.
  playingPath_ = path;
  playCompletion_ = std::move(completion);
}

void QuilAudioDeviceManager::stopPlaying() {
  if (player_) {
    // Detached before stop(), so the player cannot report this stop as a finished playback.
    player_->setDelegate({});
    player_->stop();
  }
  player_.reset();
  playingPath_.clear();
  playCompletion_ = nullptr;
}

bool QuilAudioDeviceManager::isPlaying() const {
  return player_ && player_->isPlaying();
}

void QuilAudioDeviceManager::audioPlayerDidFinishPlaying(av::AudioPlayer& player, bool successfully) {
  // A late report from an earlier player must not end the current playback.
  if (&player != player_.get())
    return;
  // The completion is moved out and the state cleared before it runs, so it can start the next
  // playback without that being wiped afterwards.
  auto completion = std::move(playCompletion_);
  player_.reset();
  playingPath_.clear();
  playCompletion_ = nullptr;
  if (completion)
    completion(successfully ? std::nullopt
                            : std::optional<ns::Error>(managerError(kErrorPlayFailed)));
}

void QuilAudioDeviceManager::enableProximitySensor() {
  ui::Device::current().setProximityMonitoringEnabled(true);
  observeNotification(ui::kDeviceProximityStateDidChangeNotification);
}

void QuilAudioDeviceManager::disableProximitySensor() {
  // Unobserved first, so that switching the sensor off is not itself reported to the delegate.
  unobserveNotification(ui::kDeviceProximityStateDidChangeNotification);
  ui::Device::current().setProximityMonitoringEnabled(false);
}

bool QuilAudioDeviceManager::isProximitySensorEnabled() const {
  return ui::Device::current().proximityMonitoringEnabled();
}

void QuilAudioDeviceManager::handleNotification(const ns::Notification& notification) {
  if (!ov::is(notification, ui::kDeviceProximityStateDidChangeNotification))
    return;
  // Read now, so the delegate gets the state at the time of the notification, not at the time the
  // block runs.
  const bool close = ui::Device::current().proximityState();
  // Delivered on the main queue whatever thread changed the state.
  std::weak_ptr<QuilAudioDeviceManagerDelegate> weak = delegate;
  dispatch::onMain([weak, close] {
    if (auto d = weak.lock())
      d->proximitySensorChanged(close);
  });
}

void QuilAudioDeviceManager::resetForTesting() {
  cancelCurrentRecording();
  stopPlaying();
  disableProximitySensor();
  delegate.reset();
}
