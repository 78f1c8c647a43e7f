/*
 * Collects a recording in memory as AMR frames and writes it to disk in one go. startWriting
 * resets the state and makes the folder, writeBuffer appends frames, and finishWriting puts the
 * header in front.
 */
#include "platform/av/AmrFileWriter.h"

#include <filesystem>

#include "platform/av/AmrCodec.h"
#include "platform/av/AudioError.h"
#include "platform/foundation/FileManager.h"

namespace av {

namespace {
constexpr size_t kHeaderSize = 6;  // "#!AMR\n"
}

std::optional<ns::Error> AmrFileWriter::startWriting(AudioRecorder&) {
  std::lock_guard lk(mu_);
  frames_.clear();
  recordedSeconds_.store(0);
  std::error_code ec;
  // A bare file name has no parent folder, so there is nothing to create.
  const auto folder = std::filesystem::path(path_).parent_path();
  if (!folder.empty())
    std::filesystem::create_directories(folder, ec);
  if (path_.empty() || ec)
    return ns::Error(kOSStatusErrorDomain, kAudioFileUnspecifiedError);
  return std::nullopt;
}

std::optional<ns::Error> AmrFileWriter::writeBuffer(AudioRecorder&, const AudioBuffer& buffer) {
  const ns::Data encoded = AmrCodec::encode(buffer.samples);
  std::lock_guard lk(mu_);
  // encode puts a file header before every buffer's frames; it is cut off here so the finished
  // file has just one.
  if (encoded.size() > kHeaderSize)
    frames_.append(encoded, kHeaderSize, std::string::npos);
  recordedSeconds_.store(recordedSeconds_.load() + buffer.duration());
  return std::nullopt;
}

std::optional<ns::Error> AmrFileWriter::finishWriting(AudioRecorder&) {
  std::lock_guard lk(mu_);
  if (!ns::FileManager::writeAtomically(path_, AmrCodec::kFileHeader + frames_))
    return ns::Error(kOSStatusErrorDomain, kAudioFileUnspecifiedError);
  return std::nullopt;
}

}  // namespace av
