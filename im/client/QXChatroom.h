#pragma once
// A chatroom as the app sees it: a view over one shared core chatroom, read
// at the moment of each call. A new object is made for every answer and
// every event; the app compares chatrooms by `chatroomId`. Made only by the
// chatroom interface (no public constructor).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillon {
class QXChatroom;
}

class QXChatroom {
 public:
  // The chatroom of an id through the shared client's chatroom manager;
  // nullptr when not logged in or the id is empty.
  static std::shared_ptr<QXChatroom> chatroomWithId(const std::string& chatroomId);
  // A view over `impl`, also over an empty one (whose texts are nullopt).
  static std::shared_ptr<QXChatroom> chatroomWithCoreImpl(
      std::shared_ptr<quillon::QXChatroom> impl);

  // The core's texts; nullopt without a core chatroom or for a text that is
  // not valid UTF-8.
  std::optional<std::string> chatroomId() const;
  std::optional<std::string> subject() const;
  std::optional<std::string> description() const;
  // The core chatroom has no capacity: always 0.
  int64_t maxOccupantsCount() const { return 0; }

  const std::shared_ptr<quillon::QXChatroom>& impl() const { return impl_; }
  void setImpl(std::shared_ptr<quillon::QXChatroom> impl) { impl_ = std::move(impl); }

 private:
  struct Private {};

 public:
  QXChatroom(Private, std::shared_ptr<quillon::QXChatroom> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<quillon::QXChatroom> impl_;
};
