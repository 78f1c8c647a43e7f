/*
 * Appends HUD events to one mutex-guarded list for the process; readers get a copy, which later
 * records do not change.
 */
#include "platform/uikit/HudLog.h"

#include <mutex>

namespace ui {

namespace {
std::mutex gMutex;
std::vector<HudEvent> gEvents;
}  // namespace

void HudLog::record(HudEvent e) {
  std::lock_guard<std::mutex> l(gMutex);
  gEvents.push_back(std::move(e));
}

std::vector<HudEvent> HudLog::events() {
  std::lock_guard<std::mutex> l(gMutex);
  return gEvents;
}

void HudLog::clear() {
  std::lock_guard<std::mutex> l(gMutex);
  gEvents.clear();
}

}  // namespace ui
