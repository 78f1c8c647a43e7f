/*
 * Lists one folder of the app's home as rows of a debug screen, resolving links before deciding
 * what to show. A subfolder's row builds a further browser on the resolved path, so navigation
 * repeats loadRows one level down.
 */
#include "kit/Debug/OVFileBrowserViewController.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/AppHome.h"

namespace fs = std::filesystem;

OVFileBrowserViewController::OVFileBrowserViewController()
    : OVFileBrowserViewController(ns::AppHome::root()) {}

OVFileBrowserViewController::OVFileBrowserViewController(std::string path)
    : path_(std::move(path)) {}

std::string OVFileBrowserViewController::screenTitle() const {
  // A path with no last component, such as "/", gives an empty filename, so the whole path becomes
  // the title.
  std::string name = fs::path(path_).filename().string();
  return name.empty() ? path_ : name;
}

std::vector<OVDebugListController::Row> OVFileBrowserViewController::loadRows() {
  std::vector<Row> rows;
  std::error_code ec;
  fs::path home = fs::weakly_canonical(ns::AppHome::root(), ec);
  if (ec)
    return rows;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  std::string homeText = home.string();
  for (const auto& e : entries) {
    std::error_code e2;
    fs::path real = fs::weakly_canonical(e.path(), e2);
    std::string realText = real.string();
    // The added "/" stops a sibling from passing as a child: with home "/data/app", "/data/app2/x"
    // is refused and "/data/app/x" is kept.
    if (e2 || !(realText == homeText || realText.starts_with(homeText + "/")))
      continue;
    std::string name = e.path().filename().string();
    if (fs::is_directory(real, e2)) {
      std::string sub = real.string();
      rows.push_back({name + "/", "folder",
                      [sub] { return std::make_shared<OVFileBrowserViewController>(sub); }});
    } else {
      // A failed size query shows "?" and keeps the row.
      auto bytes = fs::file_size(real, e2);
      std::string size = e2 ? "?" : std::to_string(bytes) + " bytes";
      rows.push_back(
          {name, size, [name, realText, size] { return detail(name, realText + "\n" + size); }});
    }
  }
  return rows;
}
