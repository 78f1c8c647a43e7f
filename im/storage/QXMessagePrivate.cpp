#include "im/storage/QXMessagePrivate.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <utility>

#include "im/storage/QXMessage.h"
#include "im/storage/QXMessageBody.h"
#include "im/storage/QXMessageBodyPrivate.h"
#include "platform/foundation/JSONTextReader.h"

namespace quillon {

namespace {

using rapidjson::Value;

void writeString(QXJsonWriter& w, const std::string& s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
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
  // Made once and never destroyed: the IM client's worker threads may still use
  // it while the process's statics are destroyed at its end.
  static const std::string& kIsJsonString = *new std::string("IsJsonString");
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
  auto m = std::make_shared<QXMessage>(std::string(), QXMessage::CHAT);
  return readJson(json, *m) ? m : nullptr;
}

bool QXMessagePrivate::readJson(std::string_view json, QXMessage& m, std::string* error) {
  // The text is parsed in place from a copy, so its strings are not copied
  // again. A stored message's text, document and parse stack fit in these
  // buffers, so a row is read without the heap; larger input grows past
  // them.
  char textBuffer[1024];
  std::string largeText;
  char valueBuffer[4096];
  char parseBuffer[1024];
  using Allocator = rapidjson::MemoryPoolAllocator<>;
  Allocator valueAllocator(valueBuffer, sizeof valueBuffer);
  Allocator parseAllocator(parseBuffer, sizeof parseBuffer);
  using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, Allocator>;
  Document doc(&valueAllocator, sizeof parseBuffer / 2, &parseAllocator);
  // Read as every JSON reader of the system reads (numbers by the one
  // conversion, the encoding checked); re-writing nested attribute values
  // recurses, so nesting deeper than kMaxDepth ends the parse as malformed.
  // Text holding a NUL byte is not a message.
  const auto read = [&](std::string_view t, const std::vector<ns::JSONText::LongNumber>* numbers) {
    char* text = textBuffer;
    if (t.size() < sizeof textBuffer) {
      std::memcpy(textBuffer, t.data(), t.size());
      textBuffer[t.size()] = '\0';
    } else {
      largeText.assign(t);
      text = largeText.data();
    }
    ns::JSONTextOutcome outcome;
    auto generate = [&](Document& handler) {
      rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, Allocator> reader(
          &parseAllocator);
      rapidjson::InsituStringStream in(text);
      outcome = ns::readJSONText<rapidjson::kParseInsituFlag>(
          reader, in, t, handler, static_cast<size_t>(kMaxDepth), numbers);
      return outcome.ok();
    };
    doc.Populate(generate);
    return outcome;
  };
  ns::JSONTextOutcome outcome = ns::readJSONTextAllNumbers(json, read);
  // Stored texts hold what peers sent as it came (rows written before
  // received text was made valid may hold invalid UTF-8 or a lone surrogate
  // escape): text refused for its encoding reads again repaired, with U+FFFD
  // in place of what cannot be decoded, so no stored message is hidden for
  // its encoding. Valid rows, nearly all, are checked once, by the reader.
  const bool refusedForEncoding =
      outcome.kind == ns::JSONTextOutcome::Kind::Refused &&
      (outcome.code == rapidjson::kParseErrorStringInvalidEncoding ||
       outcome.code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid);
  std::string repaired;
  if (refusedForEncoding && ns::JSONText::repairText(json, repaired))
    outcome = ns::readJSONTextAllNumbers(repaired, read);
  if (!outcome.ok()) {
    if (error)
      *error = outcome.description(static_cast<size_t>(kMaxDepth));
    return false;
  }
  if (!doc.IsObject()) {
    if (error)
      *error = "not a JSON object";
    return false;
  }
  // The first member of each name counts; one walk finds them all.
  const Value* from = nullptr;
  const Value* to = nullptr;
  const Value* bodiesValue = nullptr;
  const Value* ext = nullptr;
  for (const auto& member : doc.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    const Value** slot = name == "bodies" ? &bodiesValue
                         : name == "from" ? &from
                         : name == "to"   ? &to
                         : name == "ext"  ? &ext
                                          : nullptr;
    if (slot && !*slot)
      *slot = &member.value;
  }
  if (!bodiesValue) {
    if (error)
      *error = "no \"bodies\" member";
    return false;
  }

  if (from && from->IsString())
    m.setFrom(std::string(from->GetString(), from->GetStringLength()));
  if (to && to->IsString())
    m.setTo(std::string(to->GetString(), to->GetStringLength()));

  const Value& bodies = *bodiesValue;
  if (bodies.IsArray()) {
    for (const Value& element : bodies.GetArray()) {
      if (!element.IsObject())
        continue;
      auto type = element.FindMember("type");
      if (type == element.MemberEnd() || !type->value.IsString())
        continue;
      auto body = makeBody(QXMessageBodyPrivate::typeFromName(
          std::string_view(type->value.GetString(), type->value.GetStringLength())));
      body->codec().decode(element);
      m.addBody(body);
    }
  }

  if (ext)
    readExt(m, *ext);
  return true;
}

}  // namespace quillon
