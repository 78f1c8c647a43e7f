#include "tools/parent/AppLauncher.h"

namespace runner {

// Starts nothing: no window is made, so the runner reports that there is no
// screen yet. The app's start-up takes this over.
AppLauncher defaultAppLauncher() {
  return [](const LaunchEnvironment&) { return LaunchedApp{}; };
}

}  // namespace runner
