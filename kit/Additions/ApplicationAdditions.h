#pragma once
// Where the app's folders are, what the bundle says about itself, and how
// much memory and processor time the process uses.

#include <cstdint>
#include <string>

namespace dispatch {
class Timer;
}

namespace ov::app {

// "file://" URLs and plain paths of the app's folders.
std::string documentsURL();
std::string documentsPath();
std::string cachesURL();
std::string cachesPath();
std::string libraryURL();
std::string libraryPath();

// Info values: CFBundleName, CFBundleIdentifier, CFBundleShortVersionString,
// CFBundleVersion ("" when missing).
std::string appBundleName();
std::string appBundleID();
std::string appVersion();
std::string appBuildVersion();

// Resident memory of the process in bytes; -1 when it cannot be read.
int64_t memoryUsage();
// Processor use since the previous call (the first call: since the process
// started) as a fraction of one core: 1.0 is one core fully busy, several
// busy cores give more. -1 when it cannot be read.
float cpuUsage();

// A timer's action: shows or hides the network-activity indicator when it
// differs from `visible`, then invalidates the timer.
void delaySetActivity(dispatch::Timer& timer, bool visible);

}  // namespace ov::app
