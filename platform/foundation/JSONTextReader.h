#pragma once
// Runs a RapidJSON reader the way every JSON reader of the system does (the
// rules are in JSONText.h): the text's encoding is checked before the parse,
// numbers come from the reader as text and are converted by
// JSONText::readNumber, decoded strings holding a surrogate are refused,
// nesting deeper than a limit is refused before it is opened (so a
// recursive reader stays shallow too), and text after a NUL byte, which the
// reader takes for the end, is refused. Only the readers' sources include
// this header.

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/JSONText.h"

namespace ns {

// How a text was read: whole, or refused with RapidJSON's error code (ours
// where the events refused it) at a byte offset.
struct JSONTextOutcome {
  enum class Kind : uint8_t { Read, Refused, TooDeep, TextAfterNul };
  Kind kind = Kind::Read;
  rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
  size_t offset = 0;

  bool ok() const { return kind == Kind::Read; }
  // What went wrong and where, as the readers report it.
  std::string description(size_t maxDepth) const {
    const std::string where = " around character " + std::to_string(offset) + ".";
    switch (kind) {
      case Kind::Read:
        return std::string();
      case Kind::TooDeep:
        return "JSON nesting deeper than " + std::to_string(maxDepth) + " levels" + where;
      case Kind::TextAfterNul:
        return "Garbage at end" + where;
      case Kind::Refused:
        break;
    }
    return std::string("Invalid JSON: ") + rapidjson::GetParseError_En(code) + where;
  }
};

// Hands a reader's events on to `Handler` with numbers converted, strings
// checked and nesting bounded. `Handler` takes Null, Bool, Int64, Uint64,
// Double, String, Key, StartObject, EndObject, StartArray and EndArray.
template <class Handler>
class JSONTextEvents {
 public:
  JSONTextEvents(Handler& inner, size_t maxDepth, bool checkSurrogates)
      : inner_(inner), maxDepth_(maxDepth), checkSurrogates_(checkSurrogates) {}

  bool Null() { return inner_.Null(); }
  bool Bool(bool b) { return inner_.Bool(b); }
  // The reader hands numbers on as text (RawNumber) under the flags
  // readJSONText adds; these complete its interface.
  bool Int(int i) { return inner_.Int64(i); }
  bool Uint(unsigned u) { return inner_.Int64(u); }
  bool Int64(int64_t i) { return inner_.Int64(i); }
  bool Uint64(uint64_t u) { return inner_.Uint64(u); }
  bool Double(double d) { return inner_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const JSONText::Number number = JSONText::readNumber(std::string_view(s, n));
    switch (number.kind) {
      case JSONText::Number::Kind::Int64:
        return inner_.Int64(number.i);
      case JSONText::Number::Kind::UInt64:
        return inner_.Uint64(number.u);
      case JSONText::Number::Kind::Double:
        return inner_.Double(number.d);
      case JSONText::Number::Kind::TooLarge:
        return refuse(rapidjson::kParseErrorNumberTooBig);
      case JSONText::Number::Kind::Invalid:
        break;
    }
    return refuse(rapidjson::kParseErrorValueInvalid);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    if (checkSurrogates_ && JSONText::holdsSurrogate(std::string_view(s, n)))
      return refuse(rapidjson::kParseErrorStringUnicodeSurrogateInvalid);
    return inner_.String(s, n, copy);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    if (checkSurrogates_ && JSONText::holdsSurrogate(std::string_view(s, n)))
      return refuse(rapidjson::kParseErrorStringUnicodeSurrogateInvalid);
    return inner_.Key(s, n, copy);
  }
  bool StartObject() { return open() && inner_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --depth_;
    return inner_.EndObject(n);
  }
  bool StartArray() { return open() && inner_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth_;
    return inner_.EndArray(n);
  }

  bool tooDeep() const { return tooDeep_; }
  // Why the events stopped the reader, when it was not the depth.
  rapidjson::ParseErrorCode refused() const { return refused_; }

 private:
  bool refuse(rapidjson::ParseErrorCode code) {
    refused_ = code;
    return false;
  }
  bool open() {
    if (depth_ >= maxDepth_) {
      tooDeep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }

  Handler& inner_;
  size_t maxDepth_;
  size_t depth_ = 0;
  bool checkSurrogates_;
  bool tooDeep_ = false;
  rapidjson::ParseErrorCode refused_ = rapidjson::kParseErrorNone;
};

// Reads `text` through `reader` from `in`, a stream over `text` (an in-situ
// stream over a NUL-terminated copy, or a memory stream), into `handler`.
// `Flags` are the reader's own (iterative, in situ...): encoding validation
// is done here, on the whole text at once, and numbers are always read as
// text.
template <unsigned Flags, class Reader, class Stream, class Handler>
JSONTextOutcome readJSONText(Reader& reader,
                             Stream& in,
                             std::string_view text,
                             Handler& handler,
                             size_t maxDepth) {
  using Kind = JSONTextOutcome::Kind;
  if (const size_t bad = JSONText::invalidUtf8Offset(text); bad != JSONText::npos)
    return {Kind::Refused, rapidjson::kParseErrorStringInvalidEncoding, bad};
  JSONTextEvents<Handler> events(handler, maxDepth, JSONText::mayHoldSurrogateEscape(text));
  constexpr unsigned kFlags =
      (Flags & ~static_cast<unsigned>(rapidjson::kParseValidateEncodingFlag |
                                      rapidjson::kParseFullPrecisionFlag)) |
      rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult r = reader.template Parse<kFlags>(in, events);
  if (r.IsError()) {
    if (events.tooDeep())
      return {Kind::TooDeep, r.Code(), r.Offset()};
    const rapidjson::ParseErrorCode code =
        events.refused() != rapidjson::kParseErrorNone ? events.refused() : r.Code();
    return {Kind::Refused, code, r.Offset()};
  }
  // The reader takes a NUL byte for the end of the text.
  if (in.Tell() < text.size())
    return {Kind::TextAfterNul, rapidjson::kParseErrorDocumentRootNotSingular, in.Tell()};
  return {};
}

}  // namespace ns
