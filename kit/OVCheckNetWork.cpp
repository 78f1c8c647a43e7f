/*
 * Maps the status bar's data-network value to a kind and a name, and reports changes of kind. A
 * reachability report schedules checkNow on the main queue; checkNow compares a fresh reading with
 * networkType_, posts both names if they differ, and stores the new kind.
 */
#include "kit/OVCheckNetWork.h"

#include <atomic>

#include "kit/Additions/NotificationAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "platform/services/Reachability.h"

namespace {

constexpr double kCheckDelaySeconds = 1.0;

// The reachability handler installed by startMonitoring (0: none).
std::atomic<svc::Reachability::HandlerId> gHandler{0};

}  // namespace

OVCheckNetWork& OVCheckNetWork::sharedCheckNetWork() {
  static OVCheckNetWork* shared = new OVCheckNetWork();
  return *shared;
}

int32_t OVCheckNetWork::networkTypeFromStatusBarValue(std::optional<int64_t> value) {
  if (!value)
    return 0;
  // The cast turns a negative value into a huge one, so it lands in default. Kinds do not follow
  // the value's order: 1 becomes kind 3, named "2G".
  switch (static_cast<uint64_t>(*value)) {
    case 0:
      return 0;
    case 1:
      return 3;
    case 2:
      return 2;
    case 3:
      return 4;
    default:
      return 1;
  }
}

int32_t OVCheckNetWork::dataNetworkTypeFromStatusBar() {
  return networkTypeFromStatusBarValue(svc::Reachability::shared().statusBarDataNetworkType());
}

std::string OVCheckNetWork::networkStrFromType(int32_t type) {
  switch (type) {
    case 0:
      return "noNetwork";
    case 1:
      return "wifi";
    case 2:
      return "3G";
    case 3:
      return "2G";
    case 4:
      return "4G";
    default:
      return "";
  }
}

void OVCheckNetWork::startMonitoring() {
  auto& reachability = svc::Reachability::shared();
  // stopMonitoring leaves the handler in place, so this test keeps a restart from adding a second
  // one.
  if (gHandler.load() == 0) {
    // The reported status itself is not used: the status bar is read once it
    // has settled, a second after each report.
    gHandler = reachability.addChangeHandler([](svc::ReachabilityStatus) {
      dispatch::after(dispatch::seconds(kCheckDelaySeconds), dispatch::Queue::main(),
                      [] { sharedCheckNetWork().checkNow(); });
    });
  }
  reachability.startMonitoring();
}

void OVCheckNetWork::stopMonitoring() {
  svc::Reachability::shared().stopMonitoring();
}

void OVCheckNetWork::checkNow() {
  int32_t kind = dataNetworkTypeFromStatusBar();
  if (kind == networkType_)
    return;
  // A first check on Wi-Fi goes from the initial 0 to 1 and sends from "noNetwork" to "wifi" under
  // "etc".
  ns::Value change = ns::Value::dict(
      {{"from", networkStrFromType(networkType_)}, {"to", networkStrFromType(kind)}});
  ov::postNotification(ov::kOVNetWorkChange, ns::Value(),
                       ns::Value::dict({{"etc", std::move(change)}}));
  networkType_ = kind;
}

void OVCheckNetWork::resetForTesting() {
  // Fetches and clears the id in one step, so a later startMonitoring installs a handler again.
  if (auto id = gHandler.exchange(0))
    svc::Reachability::shared().removeChangeHandler(id);
  svc::Reachability::shared().stopMonitoring();
  sharedCheckNetWork().networkType_ = 0;
}
