#pragma once
// A Meta of namespace MUC carrying one MUCBody.

#include <memory>
#include <string>

#include "im/protocol/MUCBody.h"
#include "im/protocol/Meta.h"

namespace quillon::protocol {

class MUCMeta : public Meta {
 public:
  // Receiving: copies the Meta; a MUC payload that decodes becomes the body.
  explicit MUCMeta(const pb::Meta& message);
  // Sending: a new MUC Meta to `to`; a body, when given, is encoded into the payload.
  MUCMeta(const JID& to, std::unique_ptr<MUCBody> body);
  ~MUCMeta() override;

  MUCBody* body() const;
  std::string payloadString() const override;

 private:
  std::unique_ptr<MUCBody> body_;
};

}  // namespace quillon::protocol
