/*
 * Formats the result as one line of text, with the booleans written as YES or NO.
 */
#include "account/register/OVRegisterResult.h"

std::string OVRegisterResult::description() const {
  return "<OVRegisterResult userId=" + userId + " userMobile=" + userMobile +
         " isBindedParent=" + (isBindedParent ? "YES" : "NO") +
         " hasClazz=" + (hasClazz ? "YES" : "NO") + ">";
}
