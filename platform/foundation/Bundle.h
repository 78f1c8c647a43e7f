#pragma once
// The app's bundle (NSBundle mainBundle): Info values and resource files.
// Info values default to what the build supplies: CFBundleShortVersionString
// and CFBundleVersion from the project version, CFBundleName "OrvantaParent",
// CFBundleIdentifier "com.orvanta.parent", "ua" "OrvantaParent/<version>".
// Resources live under <source>/resources unless set otherwise.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ns {

class Bundle {
 public:
  static Bundle& main();

  std::optional<std::string> infoValue(const std::string& key) const;
  // Tests and the runner: change or remove (nullopt) an Info value.
  void setInfoValue(const std::string& key, std::optional<std::string> value);
  void resetInfo();

  std::string resourcePath() const;
  void setResourcePath(const std::string& path);

  // <resources>/<subdirectory>/<name>[.<type>] when that file exists. `name`
  // may hold folders ("OVRegisterModule.bundle/type1/x") but never "..",
  // an absolute path or a NUL: such names find nothing.
  std::optional<std::string> pathForResource(const std::string& name,
                                             const std::string& type = "",
                                             const std::string& subdirectory = "") const;

 private:
  Bundle();
  mutable std::mutex mu_;
  std::map<std::string, std::optional<std::string>> overrides_;
  std::string resourcePath_;
};

}  // namespace ns
