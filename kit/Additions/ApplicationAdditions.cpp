/*
 * Reports the app's folder paths, its bundle identity strings, and the process's memory and
 * processor use. The URL functions wrap the same paths that the plain functions return, and the
 * bundle strings go through one lookup that turns a missing key into an empty string. The usage
 * functions read the kernel's /proc files and POSIX clocks and answer -1 when a reading fails.
 * Only the processor figure keeps state between calls, a mutex-guarded baseline shared by the
 * whole process.
 */
#include "kit/Additions/ApplicationAdditions.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/dispatch/Timer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Application.h"

namespace ov::app {

namespace {
std::string fileURL(const std::string& path) {
  std::string u = "file://" + path;
  if (!u.ends_with("/"))
    u += "/";
  return u;
}
std::string info(const char* key) {
  return ns::Bundle::main().infoValue(key).value_or("");
}
}  // namespace

std::string documentsURL() {
  return fileURL(ns::AppHome::documents());
}
std::string documentsPath() {
  return ns::AppHome::documents();
}
std::string cachesURL() {
  return fileURL(ns::AppHome::caches());
}
std::string cachesPath() {
  return ns::AppHome::caches();
}
std::string libraryURL() {
  return fileURL(ns::AppHome::library());
}
std::string libraryPath() {
  return ns::AppHome::library();
}

std::string appBundleName() {
  return info("CFBundleName");
}
std::string appBundleID() {
  return info("CFBundleIdentifier");
}
std::string appVersion() {
  return info("CFBundleShortVersionString");
}
std::string appBuildVersion() {
  return info("CFBundleVersion");
}

int64_t memoryUsage() {
  std::ifstream in("/proc/self/statm");
  int64_t size = 0, resident = 0;
  if (!(in >> size >> resident))
    return -1;
  long page = sysconf(_SC_PAGESIZE);
  if (page <= 0)
    return -1;
  // The second statm field counts pages, not bytes: 2560 resident pages of 4096 bytes give
  // 10485760.
  return resident * page;
}

float cpuUsage() {
  // Processor time is measured against real time on purpose: this reports
  // what the process actually used, not anything scheduled on the app clock.
  timespec cpu{}, mono{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) != 0 ||
      clock_gettime(CLOCK_MONOTONIC, &mono) != 0)
    return -1;
  double cpuNow = cpu.tv_sec + cpu.tv_nsec / 1e9;
  double wallNow = mono.tv_sec + mono.tv_nsec / 1e9;
  static std::mutex mu;
  static double lastCpu = -1, lastWall = -1;
  std::lock_guard lk(mu);
  // A negative lastCpu marks a baseline not yet taken. The failure returns below leave it
  // negative, so the next call tries again as a first call.
  if (lastCpu < 0) {
    // First call: since the process started (its start in clock ticks after boot).
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    std::ifstream up("/proc/uptime");
    double uptime = 0;
    if (close == std::string::npos || !(up >> uptime))
      return -1;
    // The process name may itself hold spaces and parentheses, so fields are counted from the last
    // ")". Skipping it and the blank lands on field 3; field 22 is the start time.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long start = 0;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
      if (i == 22)
        start = std::stoull(field);
    }
    long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0)
      return -1;
    lastCpu = 0;
    // A start at 5000 ticks with 100 per second is 50 s after boot; at uptime 80 the process is 30
    // s old, so the baseline lies 30 s back.
    lastWall = wallNow - (uptime - static_cast<double>(start) / ticks);
  }
  // For example, 0.5 s of processor time over 2 s gives 0.25.
  double dWall = wallNow - lastWall, dCpu = cpuNow - lastCpu;
  lastCpu = cpuNow;
  lastWall = wallNow;
  if (dWall <= 0)
    return 0;
  return static_cast<float>(dCpu / dWall);
}

void delaySetActivity(dispatch::Timer& timer, bool visible) {
  auto& app = ui::Application::shared();
  if (app.isNetworkActivityIndicatorVisible() != visible)
    app.setNetworkActivityIndicatorVisible(visible);
  timer.invalidate();
}

}  // namespace ov::app
