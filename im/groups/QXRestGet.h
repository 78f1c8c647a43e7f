#pragma once
// The managers' authorised REST reads: a GET with the user's token, sent
// once more with a newly fetched token when the first answer is 401.

#include <string>

namespace quillon {

class QXConfigManagerInterface;

struct QXRestAnswer {
  int status = 0;  // HTTP status; 0 when no answer came
  std::string body;
  std::string errorDescription;  // the transport failure's text
};

// Logs "<name> response: <body>" for a 2xx answer and
// "<name> ret: <status> response: <body>" otherwise (never the token).
QXRestAnswer authorizedRestGet(QXConfigManagerInterface& config, const std::string& url,
                               const char* name);

}  // namespace quillon
