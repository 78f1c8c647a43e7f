/*
 * Fills the parameters from a set that the registration handle builds, so the addresses of the
 * environments are kept there.
 */
#include "account/register/OVRegisterEnvironmentParameters.h"

#include "account/register/OVRegisterHandle.h"

OVRegisterEnvironmentParameters
OVRegisterEnvironmentParameters::registerEnvironmentParametersWithEnvironmentType(int32_t type) {
  OVRegisterEnvironmentParameters p;
  p.setType(type);
  return p;
}

void OVRegisterEnvironmentParameters::setType(int32_t t) {
  OVRegisterEnvironmentParameters built =
      OVRegisterHandle::parametersFor(t, OVRegisterHandle::sharedRegisterHandle()->localIP());
  // Taken from the argument, so the requested number stays even where the bases are a fallback.
  type = t;
  host = std::move(built.host);
  webHost = std::move(built.webHost);
}
