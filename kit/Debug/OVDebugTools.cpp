/*
 * Gates the debug tools twice, by build setting and by environment name. Both start-up calls go
 * through isDebugEnvironment() first and do nothing when it refuses.
 */
#include "kit/Debug/OVDebugTools.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/foundation/UserDefaults.h"

#if defined(OV_DEBUG_TOOLS) && OV_DEBUG_TOOLS
#include "kit/Debug/ORVALog.h"
#endif

bool OVDebugTools::isDebugEnvironment(std::string_view buildEnvironment) {
  if constexpr (!kDebugToolsEnabled) {
    return false;
  } else {
    // "Staging" is lowered to "staging" and accepted; "prod" is refused. The unsigned char
    // parameter matters, as tolower is undefined for negative values.
    std::string env(buildEnvironment);
    std::transform(env.begin(), env.end(), env.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return env == "test" || env == "staging";
  }
}

bool OVDebugTools::showTestMethod(std::string_view buildEnvironment) {
  if (!isDebugEnvironment(buildEnvironment))
    return false;
  auto defaults = ns::UserDefaults::standard();
  auto current = defaults->stringForKey("setting");
  // An earlier choice such as "test" is kept.
  if (!current || current->empty())
    defaults->setString("prod", "setting");
  defaults->synchronize();
  return true;
}

bool OVDebugTools::showLogButton(std::string_view buildEnvironment) {
  if (!isDebugEnvironment(buildEnvironment))
    return false;
#if defined(OV_DEBUG_TOOLS) && OV_DEBUG_TOOLS
  // Needs a key window to have any effect, so call it once the window is up.
  ORVALog::shareorvalog()->setEnable(true);
#endif
  return true;
}
