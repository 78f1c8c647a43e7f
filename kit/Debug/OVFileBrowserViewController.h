#pragma once
// "File Browser": the folders and files of the app's home, sorted by name.
// A folder opens another browser on it; a file shows its size. Browsing
// never leaves the home: entries that resolve outside it are not listed.

#include <string>

#include "kit/Debug/OVDebugListController.h"

class OVFileBrowserViewController : public OVDebugListController {
 public:
  // The app home.
  OVFileBrowserViewController();
  explicit OVFileBrowserViewController(std::string path);
  const std::string& path() const { return path_; }

 protected:
  std::string screenTitle() const override;
  std::vector<Row> loadRows() override;

 private:
  std::string path_;
};
