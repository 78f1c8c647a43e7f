#pragma once
// A capture session: inputs from capture devices, outputs that receive what
// they capture, and the connections between them (one per input and output,
// carrying the input's ports). Nothing is filmed; outputs produce generated
// pictures or scripted codes while the session runs. Tests can make every
// session refuse its inputs. Safe to use from any thread.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/av/CaptureDevice.h"

namespace av {

inline constexpr const char* kCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";
inline constexpr const char* kCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";

class CaptureOutput;
class CaptureSession;

class CaptureConnection {
 public:
  static constexpr double kMaxScaleAndCropFactor = 16;

  CaptureConnection(std::shared_ptr<CaptureDeviceInput> input, CaptureOutput* output);

  const std::vector<CaptureInputPort>& inputPorts() const { return ports_; }
  bool hasPortWithMediaType(const std::string& type) const;
  std::shared_ptr<CaptureDeviceInput> input() const { return input_.lock(); }
  CaptureOutput* output() const { return output_; }
  // Digital zoom of the pictures taken through this connection (1 = none),
  // kept within 1...kMaxScaleAndCropFactor.
  double videoScaleAndCropFactor() const { return scale_.load(); }
  void setVideoScaleAndCropFactor(double factor);

 private:
  std::weak_ptr<CaptureDeviceInput> input_;
  CaptureOutput* output_;
  std::vector<CaptureInputPort> ports_;
  std::atomic<double> scale_{1};
};

// Base of the outputs a session feeds.
class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
  std::vector<std::shared_ptr<CaptureConnection>> connections() const;
  // The first connection with a port of the media type; null when none.
  std::shared_ptr<CaptureConnection> connectionWithMediaType(const std::string& type) const;
  std::shared_ptr<CaptureSession> session() const;

 protected:
  // Whether the session it belongs to is running.
  bool isSessionRunning() const;

 private:
  friend class CaptureSession;
  mutable std::mutex mu_;
  std::weak_ptr<CaptureSession> session_;
  std::vector<std::shared_ptr<CaptureConnection>> connections_;
};

class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
 public:
  std::string sessionPreset() const;
  void setSessionPreset(const std::string& preset);

  // False for a null input, one already added or while sessions refuse inputs.
  bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
  // Adds the input when canAddInput; answers whether it did.
  bool addInput(const std::shared_ptr<CaptureDeviceInput>& input);
  void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
  // False for a null output or one that belongs to a session.
  bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
  bool addOutput(const std::shared_ptr<CaptureOutput>& output);
  void removeOutput(const std::shared_ptr<CaptureOutput>& output);
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

  void startRunning();
  void stopRunning();
  bool isRunning() const;

  // Tests: every session refuses inputs (canAddInput false) while set.
  static void setRefusesInputs(bool refuses);

 private:
  void connect(const std::shared_ptr<CaptureDeviceInput>& input, CaptureOutput& output);

  mutable std::mutex mu_;
  std::string preset_ = kCaptureSessionPresetHigh;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<CaptureOutput>> outputs_;
  bool running_ = false;
};

}  // namespace av
