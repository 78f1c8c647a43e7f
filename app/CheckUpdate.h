#pragma once
// The update check at launch: asks the main web host whether a newer app
// version exists and shows a forced (one button, no way out but the store)
// or an optional upgrade dialog. One check per run once an answer arrived;
// the flag is the app delegate's isLoadUpdata. Main thread.

#include "platform/foundation/Value.h"

class CheckUpdate {
 public:
  static constexpr const char* kUpgradePath = "client/app3/upgrade.api";

  static void updataApp();
  // The form fields of the upgrade request (before the common parameters).
  static ns::Value upgradeParams();
  static void confirmUpdateForceBtnClcik();
  static void confirmBtnClcik();
};
