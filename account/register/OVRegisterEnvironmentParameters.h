#pragma once
// API and web base of one environment of the registration module (both end
// in "/"; both empty for a local environment without an address).

#include <cstdint>
#include <string>

struct OVRegisterEnvironmentParameters {
  int32_t type = 2;
  std::string host;
  std::string webHost;

  // Parameters for `type`: the platform's test, staging or production servers
  // (production for an unknown type); for the local type (3) both bases are
  // the handle's current local address.
  static OVRegisterEnvironmentParameters registerEnvironmentParametersWithEnvironmentType(
      int32_t type);
  void setType(int32_t t);
};
