/*
 * Keeps three independent process-wide permission answers in atomics, so any thread can read or
 * set one without a lock.
 */
#include "platform/av/Authorization.h"

#include <atomic>

namespace av {

namespace {
std::atomic<AuthorizationStatus> gCamera{AuthorizationStatus::NotDetermined};
std::atomic<AuthorizationStatus> gPhotos{AuthorizationStatus::NotDetermined};
std::atomic<AuthorizationStatus> gMicrophone{AuthorizationStatus::NotDetermined};
}  // namespace

AuthorizationStatus Authorization::camera() {
  return gCamera.load();
}
void Authorization::setCamera(AuthorizationStatus s) {
  gCamera.store(s);
}
AuthorizationStatus Authorization::photoLibrary() {
  return gPhotos.load();
}
void Authorization::setPhotoLibrary(AuthorizationStatus s) {
  gPhotos.store(s);
}
AuthorizationStatus Authorization::microphone() {
  return gMicrophone.load();
}
void Authorization::setMicrophone(AuthorizationStatus s) {
  gMicrophone.store(s);
}
// Three separate stores, not one step: a thread reading meanwhile can see the camera already reset
// and the microphone still at its old status.
void Authorization::reset() {
  gCamera.store(AuthorizationStatus::NotDetermined);
  gPhotos.store(AuthorizationStatus::NotDetermined);
  gMicrophone.store(AuthorizationStatus::NotDetermined);
}

}  // namespace av
