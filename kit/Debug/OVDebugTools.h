#pragma once
// The one way into the debug tools (panel, network recorder, environment
// switch). They exist only in builds configured with OV_DEBUG_TOOLS (test and
// staging builds). In any other build these entry points do nothing, and
// since they then refer to no debug code, the linker leaves the debug
// screens out of the program altogether.

#include <string_view>

#if defined(OV_DEBUG_TOOLS) && OV_DEBUG_TOOLS
inline constexpr bool kDebugToolsEnabled = true;
#else
inline constexpr bool kDebugToolsEnabled = false;
#endif

class OVDebugTools {
 public:
  // "test" or "staging" (any case), in a build with the debug tools.
  static bool isDebugEnvironment(std::string_view buildEnvironment);
  // Start-up: writes "prod" under "setting" when it is missing or empty, and
  // synchronises. Answers whether it ran.
  static bool showTestMethod(std::string_view buildEnvironment);
  // Start-up: shows the floating log button (which switches the network
  // recorder on). Answers whether it ran.
  static bool showLogButton(std::string_view buildEnvironment);
};
