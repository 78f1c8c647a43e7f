#pragma once
// "网络Log": the transfers the network recorder kept, newest first; a tap
// shows one in full (secrets already masked).

#include "kit/Debug/OVDebugListController.h"
#include "kit/OVNetworkHook.h"

class OVNetworkHistoryViewController : public OVDebugListController {
 public:
  // The full text of one transfer.
  static std::string describeTransaction(const OVNetworkTransaction& t);

 protected:
  std::string screenTitle() const override { return "Network History"; }
  std::vector<Row> loadRows() override;
};
