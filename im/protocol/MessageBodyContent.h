#pragma once
// One content item of a chat message (text, image, video, location, voice,
// file or command), with its command parameters as KeyValue nodes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "im/protocol/BaseNode.h"
#include "im/protocol/HeldMessage.h"
#include "im/protocol/KeyValue.h"

namespace quillon::protocol {

class MessageBodyContent : public BaseNode {
 public:
  // Content types as they travel on the wire.
  enum Type : int {
    kText = 0,
    kImage = 1,
    kVideo = 2,
    kLocation = 3,
    kVoice = 4,
    kFile = 5,
    kCommand = 6,
  };

  struct Size {
    double width = 0;
    double height = 0;
  };

  // An empty content of that type (0 to 6; another value leaves the type unset).
  explicit MessageBodyContent(int type);
  // A copy of a wire content, with one KeyValue node per param.
  explicit MessageBodyContent(const pb::MessageBody_Content& content);
  MessageBodyContent(const MessageBodyContent&) = delete;
  MessageBodyContent& operator=(const MessageBodyContent&) = delete;
  ~MessageBodyContent() override;

  // -1 when unset.
  int type() const;

  void setText(const std::string& text);
  const std::string& text() const;
  void setLatitude(double value);
  double latitude() const;
  void setLongitude(double value);
  double longitude() const;
  void setAddress(const std::string& text);
  const std::string& address() const;
  void setDisplayName(const std::string& text);
  const std::string& displayName() const;
  void setRemotePath(const std::string& text);
  const std::string& remotePath() const;
  void setSecretKey(const std::string& text);
  const std::string& secretKey() const;
  void setFileLength(int32_t value);
  int32_t fileLength() const;
  void setAction(const std::string& text);
  const std::string& action() const;
  void setDuration(int32_t value);
  int32_t duration() const;

  // Stored only when both sides are positive; otherwise the size is removed.
  void setSize(double width, double height);
  Size size() const;
  // Stored only when non-empty; otherwise the field is removed.
  void setThumbnailRemotePath(const std::string& text);
  const std::string& thumbnailRemotePath() const;
  void setThumbnailSecretKey(const std::string& text);
  const std::string& thumbnailSecretKey() const;
  void setThumbnailDisplayName(const std::string& text);
  const std::string& thumbnailDisplayName() const;
  int32_t thumbnailFileLength() const;
  void setThumbnailSize(double width, double height);
  Size thumbnailSize() const;

  // Moves the param's wire message into the content and takes the node;
  // later changes to the node do not reach the content. Null is ignored.
  void addParam(std::unique_ptr<KeyValue> param);
  const std::vector<std::unique_ptr<KeyValue>>& params() const;

  const pb::MessageBody_Content& pbMessage() const;
  std::string toString() const override;

 private:
  // The body takes the wire message when the node is added.
  friend class MessageBody;

  HeldMessage<pb::MessageBody_Content> message_;
  std::vector<std::unique_ptr<KeyValue>> params_;
};

}  // namespace quillon::protocol
