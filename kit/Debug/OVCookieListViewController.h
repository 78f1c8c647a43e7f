#pragma once
// "Cookies": the shared cookie store's cookies by name and domain. Values
// are never shown: they are session secrets.

#include "kit/Debug/OVDebugListController.h"

class OVCookieListViewController : public OVDebugListController {
 protected:
  std::string screenTitle() const override { return "Cookies"; }
  std::vector<Row> loadRows() override;
};
