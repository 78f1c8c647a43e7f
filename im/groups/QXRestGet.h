#pragma once
// The chatroom and contact managers' authorised REST reads: the shared
// authorised GET (one repeat with a refetched token after a 401), logged
// under the caller's name.

#include <string>

#include "im/groups/data/QXGroupRest.h"

namespace quillon {

// Logs "<name> response: <body>" for a 2xx answer and
// "<name> ret: <status> response: <body>" for each failed attempt (never the token).
QXRestAnswer authorizedRestGet(QXConfigManagerInterface& config, const std::string& url,
                               const char* name);

}  // namespace quillon
