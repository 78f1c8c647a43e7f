#pragma once
// What the database reads of the core's configuration manager, which lives
// in a higher layer and implements this.

#include <cstdint>
#include <memory>
#include <string>

namespace quillon {

class QXTransferScope;

class QXConfigManagerInterface {
 public:
  virtual ~QXConfigManagerInterface() = default;
  // The sort-by-server-time flag of the chat configs: when true, messages
  // are ordered and compared by their server time, else by their local time.
  virtual bool sortMessageByServerTime() const = 0;
  // scheme "://" address of the current (or next) REST host, with the app
  // key's path when asked; empty when there is none (the default).
  virtual std::string restBaseUrl(bool /*withAppKey*/, bool /*useNextHost*/) { return {}; }
  // The REST "Authorization" header value, with a new token when asked.
  virtual std::string authorizationHeaderValue(bool /*refetch*/) { return {}; }

  // A header value with the generation of the token in it (how many tokens
  // had been fetched when it was read), kept by a request for its retry.
  struct Authorization {
    std::string headerValue;
    uint64_t generation = 0;
  };
  // The header for a request's first attempt: the token in use.
  virtual Authorization authorization() { return {authorizationHeaderValue(false), 0}; }
  // The header for a retry after `refused` was answered 401: a token newer
  // than the refused one. When another call fetched one since `refused` was
  // read, that one, so calls refused for the same token fetch one new token
  // however their answers interleave.
  virtual Authorization authorizationAfterRefusal(const Authorization& /*refused*/) {
    return {authorizationHeaderValue(true), 0};
  }
  // The scope of the core's HTTP transfers, which the core's end cancels
  // (none by default).
  virtual std::shared_ptr<QXTransferScope> transferScope() { return nullptr; }
};

}  // namespace quillon
