#include "im/storage/QXMessagePrivate.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessageBodyPrivate.h"

namespace quillon {

namespace {

using rapidjson::Value;

void writeString(QXJsonWriter& w, const std::string& s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Deepest nesting of arrays and objects, walked without recursion.
int nestingDepth(const Value& root) {
  int deepest = 0;
  std::vector<std::pair<const Value*, int>> stack{{&root, 0}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (v->IsArray()) {
      ++depth;
      for (const Value& e : v->GetArray())
        stack.emplace_back(&e, depth);
    } else if (v->IsObject()) {
      ++depth;
      for (const auto& m : v->GetObject())
        stack.emplace_back(&m.value, depth);
    }
    if (depth > deepest)
      deepest = depth;
  }
  return deepest;
}

std::string compactJson(const Value& v) {
  rapidjson::StringBuffer buffer;
  QXJsonWriter writer(buffer);
  v.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Sets the attribute `key` from a JSON value; integers above the signed
// 64-bit range are dropped.
void setAttributeFromJson(QXMessage& m, const std::string& key, const Value& v, bool stringIsJson) {
  if (v.IsNull() || v.IsObject() || v.IsArray()) {
    m.setAttribute(key, QXJsonString(compactJson(v)));
  } else if (v.IsString()) {
    std::string s(v.GetString(), v.GetStringLength());
    if (stringIsJson)
      m.setAttribute(key, QXJsonString(s));
    else
      m.setAttribute(key, s);
  } else if (v.IsBool()) {
    m.setAttribute(key, v.GetBool());
  } else if (v.IsInt()) {
    m.setAttribute(key, static_cast<int32_t>(v.GetInt()));
  } else if (v.IsUint()) {
    m.setAttribute(key, static_cast<uint32_t>(v.GetUint()));
  } else if (v.IsDouble()) {
    m.setAttribute(key, v.GetDouble());
  } else if (v.IsInt64()) {
    m.setAttribute(key, static_cast<int64_t>(v.GetInt64()));
  }
}

void readExt(QXMessage& m, const Value& ext) {
  static const std::string kIsJsonString = "IsJsonString";
  if (ext.IsArray()) {
    for (const Value& element : ext.GetArray()) {
      if (!element.IsObject() || element.MemberCount() == 0)
        continue;
      bool isJson = element.HasMember("IsJsonString");
      for (const auto& member : element.GetObject()) {
        std::string key(member.name.GetString(), member.name.GetStringLength());
        if (key == kIsJsonString)
          continue;
        setAttributeFromJson(m, key, member.value, isJson);
      }
    }
  } else if (ext.IsObject()) {
    for (const auto& member : ext.GetObject()) {
      setAttributeFromJson(m, std::string(member.name.GetString(), member.name.GetStringLength()),
                           member.value, false);
    }
  }
}

std::shared_ptr<QXMessageBody> makeBody(QXMessageBody::BodyType type) {
  switch (type) {
    case QXMessageBody::IMAGE:
      return std::make_shared<QXImageMessageBody>();
    case QXMessageBody::VIDEO:
      return std::make_shared<QXVideoMessageBody>();
    case QXMessageBody::LOCATION:
      return std::make_shared<QXLocationMessageBody>();
    case QXMessageBody::VOICE:
      return std::make_shared<QXVoiceMessageBody>();
    case QXMessageBody::FILE:
      return std::make_shared<QXFileMessageBody>();
    case QXMessageBody::COMMAND:
      return std::make_shared<QXCmdMessageBody>();
    case QXMessageBody::TEXT:
      break;
  }
  return std::make_shared<QXTextMessageBody>();
}

}  // namespace

QXMessagePrivate::~QXMessagePrivate() = default;

void QXMessagePrivate::writeFromTo(QXJsonWriter& w) const {
  std::lock_guard<std::recursive_mutex> lk(message_->mutex());
  w.Key("from");
  writeString(w, message_->from_);
  w.Key("to");
  writeString(w, message_->to_);
}

int32_t QXMessagePrivate::firstBodyType(const QXMessage& message) {
  std::lock_guard<std::recursive_mutex> lk(message.mutex());
  const auto& bodies = message.bodies_;
  return bodies.empty() || !bodies.front() ? 0 : static_cast<int32_t>(bodies.front()->type());
}

std::string QXMessagePrivate::bodiesToJson(const QXMessage& message, bool includeLocal) {
  rapidjson::StringBuffer buffer;
  QXJsonWriter w(buffer);
  writeJson(message, includeLocal, w);
  return std::string(buffer.GetString(), buffer.GetSize());
}

void QXMessagePrivate::writeJson(const QXMessage& message, bool includeLocal, QXJsonWriter& w) {
  // Written straight from the fields; the lock keeps the body list and the
  // attribute map as they are meanwhile.
  std::lock_guard<std::recursive_mutex> lk(message.mutex());
  const QXMessage::BodyList& bodies = message.bodies_;
  const QXMessage::AttributeMap& ext = message.ext_;

  w.StartObject();
  message.privateCompanion().writeFromTo(w);
  w.Key("bodies");
  w.StartArray();
  for (const auto& body : bodies) {
    w.StartObject();
    body->codec().encode(w, includeLocal);
    w.EndObject();
  }
  w.EndArray();
  if (!ext.empty()) {
    w.Key("ext");
    w.StartArray();
    for (const auto& [key, value] : ext) {
      w.StartObject();
      w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
      value->writeJson(&w);
      if (value->isJsonString()) {
        w.Key("IsJsonString");
        w.Bool(true);
      }
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

std::shared_ptr<QXMessage> QXMessagePrivate::messageFromJson(std::string_view json) {
  // The parser takes a NUL byte for the end of the input; text holding one
  // is not a message.
  if (json.find('\0') != std::string::npos)
    return nullptr;
  // A stored message's document and parse stack fit in these buffers, so a
  // row is read without the allocator's 64 KiB chunk; larger input grows
  // past them on the heap.
  char valueBuffer[4096];
  char parseBuffer[1024];
  rapidjson::MemoryPoolAllocator<> valueAllocator(valueBuffer, sizeof valueBuffer);
  rapidjson::MemoryPoolAllocator<> parseAllocator(parseBuffer, sizeof parseBuffer);
  rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                             rapidjson::MemoryPoolAllocator<>>
      doc(&valueAllocator, sizeof parseBuffer / 2, &parseAllocator);
  // Iterative parsing: deeply nested input must not exhaust the stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("bodies"))
    return nullptr;
  // Re-writing nested attribute values recurses; refuse nesting no message
  // has. Nesting never exceeds the number of opening brackets in the text,
  // so the walk is needed only for text with many of them.
  const auto brackets =
      std::count(json.begin(), json.end(), '{') + std::count(json.begin(), json.end(), '[');
  if (brackets > kMaxDepth && nestingDepth(doc) > kMaxDepth)
    return nullptr;

  auto m = std::make_shared<QXMessage>(std::string(), QXMessage::CHAT);
  auto from = doc.FindMember("from");
  if (from != doc.MemberEnd() && from->value.IsString())
    m->setFrom(std::string(from->value.GetString(), from->value.GetStringLength()));
  auto to = doc.FindMember("to");
  if (to != doc.MemberEnd() && to->value.IsString())
    m->setTo(std::string(to->value.GetString(), to->value.GetStringLength()));

  const Value& bodies = doc["bodies"];
  if (bodies.IsArray()) {
    for (const Value& element : bodies.GetArray()) {
      if (!element.IsObject())
        continue;
      auto type = element.FindMember("type");
      if (type == element.MemberEnd() || !type->value.IsString())
        continue;
      auto body = makeBody(QXMessageBodyPrivate::typeFromName(
          std::string(type->value.GetString(), type->value.GetStringLength())));
      body->codec().decode(element);
      m->addBody(body);
    }
  }

  auto ext = doc.FindMember("ext");
  if (ext != doc.MemberEnd())
    readExt(*m, ext->value);
  return m;
}

}  // namespace quillon
