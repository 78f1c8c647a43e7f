#pragma once
// The app's home folder, standing in for the phone's app sandbox:
// <root>/Documents, <root>/Library/Caches, <root>/Library/Preferences, <root>/tmp.
// root = $ORVANTA_HOME, default ~/.local/share/orvanta-parent. Folders are
// created 0700 on first use. The keychain file lives outside the home so it
// survives deleting the home (an app reinstall).

#include <cstdint>
#include <string>

namespace ns {

class AppHome {
 public:
  static std::string root();
  // The root's path, the folder not made: for readers, which must not make
  // again a home that was removed.
  static std::string rootPath();
  static std::string documents();
  static std::string library();
  static std::string caches();
  static std::string preferences();
  static std::string tmp();
  // $ORVANTA_KEYCHAIN, default "<root>.keychain" beside the home folder.
  static std::string keychainPath();

  // Tests: point the home (and, optionally, the keychain) somewhere else.
  static void setRoot(const std::string& root);
  // Changes with every setRoot, so stores tied to the home (user defaults)
  // notice that the app now runs in another one.
  static uint64_t rootGeneration();
  static void setKeychainPath(const std::string& path);
};

}  // namespace ns
