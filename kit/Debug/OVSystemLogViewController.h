#pragma once
// "所有Log": this process's own log lines (OVSystemLog), newest last.

#include "kit/Debug/OVDebugListController.h"

class OVSystemLogViewController : public OVDebugListController {
 protected:
  std::string screenTitle() const override { return "System Log"; }
  std::vector<Row> loadRows() override;
};
