#pragma once
// Privacy permissions of the capture devices and the photo library. The
// phone asks the user once; here the answers are process-wide settings that
// tests and the runner choose (default: not determined, which callers treat
// as allowed until the user is asked).

namespace av {

enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class Authorization {
 public:
  static AuthorizationStatus camera();
  static void setCamera(AuthorizationStatus s);
  static AuthorizationStatus photoLibrary();
  static void setPhotoLibrary(AuthorizationStatus s);
  static AuthorizationStatus microphone();
  static void setMicrophone(AuthorizationStatus s);
  // Every status back to not determined.
  static void reset();

  // Neither restricted nor denied.
  static bool allows(AuthorizationStatus s) {
    return s != AuthorizationStatus::Restricted && s != AuthorizationStatus::Denied;
  }
};

}  // namespace av
