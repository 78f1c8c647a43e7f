/*
 * Wires inputs to outputs by giving each output a connection per input, whichever of the two is
 * added first. The session owns its inputs and outputs, and an output owns its connections; the
 * links back to the session and the input are weak, so no ownership cycle forms. Session and
 * output each have their own mutex, and the two are never held together: lists are copied under
 * one before the other is taken.
 */
#include "platform/av/CaptureSession.h"

#include <algorithm>
#include <cmath>

namespace av {

namespace {
std::atomic<bool> gRefusesInputs{false};
}

// The ports are copied, so they stay readable after the weakly held input is gone. The output is a
// raw pointer and must outlive its use through the connection.
CaptureConnection::CaptureConnection(std::shared_ptr<CaptureDeviceInput> input,
                                     CaptureOutput* output)
    : input_(input), output_(output), ports_(input ? input->ports() : decltype(ports_){}) {}

bool CaptureConnection::hasPortWithMediaType(const std::string& type) const {
  return std::any_of(ports_.begin(), ports_.end(),
                     [&](const CaptureInputPort& p) { return p.mediaType == type; });
}

// NaN and infinities leave the old factor in place, as clamping would let NaN through. Finite
// values are limited: 40 becomes 16 and 0.5 becomes 1.
void CaptureConnection::setVideoScaleAndCropFactor(double factor) {
  if (std::isfinite(factor))
    scale_ = std::clamp(factor, 1.0, kMaxScaleAndCropFactor);
}

std::vector<std::shared_ptr<CaptureConnection>> CaptureOutput::connections() const {
  std::lock_guard<std::mutex> l(mu_);
  return connections_;
}

std::shared_ptr<CaptureConnection> CaptureOutput::connectionWithMediaType(
    const std::string& type) const {
  for (auto& c : connections())
    if (c->hasPortWithMediaType(type))
      return c;
  return nullptr;
}

std::shared_ptr<CaptureSession> CaptureOutput::session() const {
  std::lock_guard<std::mutex> l(mu_);
  // Null once the session is destroyed, which frees the output to join another session without
  // being removed first.
  return session_.lock();
}

bool CaptureOutput::isSessionRunning() const {
  auto s = session();
  return s && s->isRunning();
}

std::string CaptureSession::sessionPreset() const {
  std::lock_guard<std::mutex> l(mu_);
  return preset_;
}

void CaptureSession::setSessionPreset(const std::string& preset) {
  std::lock_guard<std::mutex> l(mu_);
  preset_ = preset;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
  if (!input || gRefusesInputs)
    return false;
  std::lock_guard<std::mutex> l(mu_);
  // Compares pointers, so two inputs made from the same device count as different.
  return std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

bool CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  if (!canAddInput(input))
    return false;
  std::vector<std::shared_ptr<CaptureOutput>> outputs;
  {
    std::lock_guard<std::mutex> l(mu_);
    inputs_.push_back(input);
    outputs = outputs_;
  }
  for (auto& o : outputs)
    connect(input, *o);
  return true;
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  std::vector<std::shared_ptr<CaptureOutput>> outputs;
  {
    std::lock_guard<std::mutex> l(mu_);
    std::erase(inputs_, input);
    outputs = outputs_;
  }
  for (auto& o : outputs) {
    std::lock_guard<std::mutex> l(o->mu_);
    // Matches on the live input, which the caller's pointer keeps from expiring during the search.
    std::erase_if(o->connections_, [&](const auto& c) { return c->input() == input; });
  }
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
  return output && !output->session();
}

bool CaptureSession::addOutput(const std::shared_ptr<CaptureOutput>& output) {
  if (!canAddOutput(output))
    return false;
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
  {
    std::lock_guard<std::mutex> l(mu_);
    outputs_.push_back(output);
    inputs = inputs_;
  }
  {
    std::lock_guard<std::mutex> l(output->mu_);
    // Requires the session to be owned by a shared_ptr; otherwise the link stays empty and the
    // output appears to have no session.
    output->session_ = weak_from_this();
  }
  for (auto& i : inputs)
    connect(i, *output);
  return true;
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // An output of another session must be left alone, since the lines below would cut it off from
    // that session.
    if (std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end())
      return;
    std::erase(outputs_, output);
  }
  std::lock_guard<std::mutex> l(output->mu_);
  output->session_.reset();
  output->connections_.clear();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
  std::lock_guard<std::mutex> l(mu_);
  return inputs_;
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
  std::lock_guard<std::mutex> l(mu_);
  return outputs_;
}

void CaptureSession::startRunning() {
  std::lock_guard<std::mutex> l(mu_);
  running_ = true;
}

void CaptureSession::stopRunning() {
  std::lock_guard<std::mutex> l(mu_);
  running_ = false;
}

bool CaptureSession::isRunning() const {
  std::lock_guard<std::mutex> l(mu_);
  return running_;
}

// Consulted when inputs are added; those already in a session stay connected.
void CaptureSession::setRefusesInputs(bool refuses) {
  gRefusesInputs = refuses;
}

void CaptureSession::connect(const std::shared_ptr<CaptureDeviceInput>& input,
                             CaptureOutput& output) {
  auto c = std::make_shared<CaptureConnection>(input, &output);
  std::lock_guard<std::mutex> l(output.mu_);
  output.connections_.push_back(std::move(c));
}

}  // namespace av
