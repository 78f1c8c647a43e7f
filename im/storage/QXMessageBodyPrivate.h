#pragma once
// Codecs of the body kinds: each writes its body's members of the message
// JSON ("type" first) and reads them back leniently: a member that is
// absent or of another JSON type leaves its field as it is.

#include <rapidjson/fwd.h>

#include <string>
#include <string_view>

#include "im/storage/QXAttributeValue.h"
#include "im/storage/QXMessageBody.h"

namespace quillon {

class QXMessageBodyPrivate {
 public:
  explicit QXMessageBodyPrivate(QXMessageBody* body) : body_(body) {}
  // Writes the members into an object the caller has started. Local state
  // (local paths, download states) is written only with `includeLocal`.
  virtual void encode(QXJsonWriter& writer, bool includeLocal) const = 0;
  // Reads the members of one body object.
  virtual void decode(const rapidjson::Value& object) = 0;
  virtual ~QXMessageBodyPrivate();

  // The JSON type word of a kind, and the kind a word names (any word other
  // than the seven names a text body).
  static const char* typeName(QXMessageBody::BodyType type);
  static QXMessageBody::BodyType typeFromName(std::string_view name);

 protected:
  QXMessageBody* body_;  // not owned: the body owns its codec
};

class QXTextMessageBodyPrivate : public QXMessageBodyPrivate {
 public:
  using QXMessageBodyPrivate::QXMessageBodyPrivate;
  void encode(QXJsonWriter& writer, bool includeLocal) const override;
  void decode(const rapidjson::Value& object) override;
};

class QXCmdMessageBodyPrivate : public QXMessageBodyPrivate {
 public:
  using QXMessageBodyPrivate::QXMessageBodyPrivate;
  void encode(QXJsonWriter& writer, bool includeLocal) const override;
  void decode(const rapidjson::Value& object) override;
};

class QXLocationMessageBodyPrivate : public QXMessageBodyPrivate {
 public:
  using QXMessageBodyPrivate::QXMessageBodyPrivate;
  void encode(QXJsonWriter& writer, bool includeLocal) const override;
  void decode(const rapidjson::Value& object) override;
};

class QXFileMessageBodyPrivate : public QXMessageBodyPrivate {
 public:
  using QXMessageBodyPrivate::QXMessageBodyPrivate;
  void encode(QXJsonWriter& writer, bool includeLocal) const override;
  void decode(const rapidjson::Value& object) override;
};

class QXImageMessageBodyPrivate : public QXMessageBodyPrivate {
 public:
  using QXMessageBodyPrivate::QXMessageBodyPrivate;
  void encode(QXJsonWriter& writer, bool includeLocal) const override;
  void decode(const rapidjson::Value& object) override;
};

class QXVideoMessageBodyPrivate : public QXMessageBodyPrivate {
 public:
  using QXMessageBodyPrivate::QXMessageBodyPrivate;
  void encode(QXJsonWriter& writer, bool includeLocal) const override;
  void decode(const rapidjson::Value& object) override;
};

class QXVoiceMessageBodyPrivate : public QXMessageBodyPrivate {
 public:
  using QXMessageBodyPrivate::QXMessageBodyPrivate;
  void encode(QXJsonWriter& writer, bool includeLocal) const override;
  void decode(const rapidjson::Value& object) override;
};

}  // namespace quillon
