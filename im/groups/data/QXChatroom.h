#pragma once
// A chatroom record: a small public object over its private state.

#include <cstdint>
#include <memory>
#include <string>

#include "im/groups/data/QXGroupPrivate.h"
#include "im/storage/QXBaseObject.h"

namespace quillon {

class QXChatroom : public QXBaseObject {
 public:
  enum QXChatroomLeaveReason : int32_t { BE_KICKED = 0, DESTROYED = 1 };

  // Empty name, description and owner.
  explicit QXChatroom(const std::string& chatroomId);
  ~QXChatroom() override;

  std::string chatroomId() const { return d_->id(); }
  std::string chatroomSubject() const { return d_->subject(); }
  std::string chatroomDescription() const { return d_->description(); }
  std::string chatroomOwner() const { return d_->owner(); }

  QXChatroomPrivate& getPrivate() const { return *d_; }

 private:
  std::unique_ptr<QXChatroomPrivate> d_;
};

}  // namespace quillon
