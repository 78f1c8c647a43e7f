#pragma once
// The authorised GET that the group REST reads share: the header
// "Authorization:" + "Bearer " token, a 40 s limit, and one repeat with a
// refetched token after a first 401.

#include <functional>
#include <string>

namespace quillon {

class QXConfigManagerInterface;

struct QXRestAnswer {
  int status = 0;  // of the last attempt; 0 when no HTTP answer came
  std::string body;
  std::string errorDescription;  // the request's, for a missing answer
  bool ok() const { return status >= 200 && status <= 299; }
};

// Runs at most two attempts; `onFailedAttempt` hears each non-2xx status
// with its body. A last status of 401 means the token was refused twice.
QXRestAnswer authorizedGet(QXConfigManagerInterface& config, const std::string& url,
                           const std::function<void(int, const std::string&)>& onFailedAttempt = {});

}  // namespace quillon
