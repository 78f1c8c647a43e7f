#pragma once
// Runs a RapidJSON reader the way every JSON reader of the system does (the
// rules are in JSONText.h): the text's encoding is checked before the parse,
// numbers come from the reader as text and are converted by
// JSONText::readNumber (numbers the reader's own checks refuse read from a
// copy with stand-ins, readJSONTextAllNumbers), decoded strings holding a
// surrogate are refused,
// nesting deeper than a limit is refused before it is opened (so a
// recursive reader stays shallow too), and text after a NUL byte, which the
// reader takes for the end, is refused. Only the readers' sources include
// this header.

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/JSONText.h"

namespace ns {

// How a text was read: whole, or refused with RapidJSON's error code (ours
// where the events refused it) at a byte offset.
struct JSONTextOutcome {
  // LongNumber: the reader refused a number by its own checks, which the
  // shared conversion may read (readJSONTextAllNumbers reads it so).
  enum class Kind : uint8_t { Read, Refused, TooDeep, TextAfterNul, LongNumber };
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
      case Kind::LongNumber:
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
  // `longNumbers`, when given, are the originals of the numbers that stand
  // in for them in the text read (JSONText::standInLongNumbers).
  JSONTextEvents(Handler& inner,
                 size_t maxDepth,
                 bool checkSurrogates,
                 const std::vector<JSONText::LongNumber>* longNumbers = nullptr)
      : inner_(inner),
        maxDepth_(maxDepth),
        checkSurrogates_(checkSurrogates),
        longNumbers_(longNumbers) {}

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
    std::string_view text(s, n);
    if (longNumbers_) {
      if (nextLong_ < longNumbers_->size() && (*longNumbers_)[nextLong_].index == numbers_)
        text = (*longNumbers_)[nextLong_++].original;
      ++numbers_;
    }
    const JSONText::Number number = JSONText::readNumber(text);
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
  const std::vector<JSONText::LongNumber>* longNumbers_;
  size_t numbers_ = 0;   // numbers read so far, with longNumbers_
  size_t nextLong_ = 0;  // the first of longNumbers_ not read yet
  bool tooDeep_ = false;
  rapidjson::ParseErrorCode refused_ = rapidjson::kParseErrorNone;
};

// Reads `text` through `reader` from `in`, a stream over `text` (an in-situ
// stream over a NUL-terminated copy, or a memory stream), into `handler`.
// `Flags` are the reader's own (iterative, in situ...): encoding validation
// is done here, on the whole text at once, and numbers are always read as
// text. `longNumbers`: the originals of stand-ins in `text`; without them a
// number the reader refuses by its own checks ends the read as LongNumber.
template <unsigned Flags, class Reader, class Stream, class Handler>
JSONTextOutcome readJSONText(Reader& reader,
                             Stream& in,
                             std::string_view text,
                             Handler& handler,
                             size_t maxDepth,
                             const std::vector<JSONText::LongNumber>* longNumbers = nullptr) {
  using Kind = JSONTextOutcome::Kind;
  if (const size_t bad = JSONText::invalidUtf8Offset(text); bad != JSONText::npos)
    return {Kind::Refused, rapidjson::kParseErrorStringInvalidEncoding, bad};
  JSONTextEvents<Handler> events(handler, maxDepth, JSONText::mayHoldSurrogateEscape(text),
                                 longNumbers);
  constexpr unsigned kFlags =
      (Flags & ~static_cast<unsigned>(rapidjson::kParseValidateEncodingFlag |
                                      rapidjson::kParseFullPrecisionFlag)) |
      rapidjson::kParseNumbersAsStringsFlag;
  const rapidjson::ParseResult r = reader.template Parse<kFlags>(in, events);
  if (r.IsError()) {
    if (events.tooDeep())
      return {Kind::TooDeep, r.Code(), r.Offset()};
    if (events.refused() != rapidjson::kParseErrorNone)
      return {Kind::Refused, events.refused(), r.Offset()};
    if (r.Code() == rapidjson::kParseErrorNumberTooBig && !longNumbers)
      return {Kind::LongNumber, r.Code(), r.Offset()};
    return {Kind::Refused, r.Code(), r.Offset()};
  }
  // The reader takes a NUL byte for the end of the text.
  if (in.Tell() < text.size())
    return {Kind::TextAfterNul, rapidjson::kParseErrorDocumentRootNotSingular, in.Tell()};
  return {};
}

// Reads `text` with `read(text, longNumbers)`, which reads the text it is
// given into fresh handler state (readJSONText over a stream on that text,
// with the long numbers passed on) and returns the outcome. When the
// reader refused a number by its own checks, reads once more from a copy
// in which such numbers stand in (JSONText::standInLongNumbers), so the
// shared conversion decides: 0e309 reads as 0, 2e308 is refused.
template <class Read>
JSONTextOutcome readJSONTextAllNumbers(std::string_view text, Read&& read) {
  JSONTextOutcome outcome = read(text, nullptr);
  if (outcome.kind != JSONTextOutcome::Kind::LongNumber)
    return outcome;
  std::string copy(text);
  std::vector<JSONText::LongNumber> numbers;
  JSONText::standInLongNumbers(text, copy.data(), numbers);
  if (numbers.empty()) {
    outcome.kind = JSONTextOutcome::Kind::Refused;
    return outcome;
  }
  return read(std::string_view(copy), &numbers);
}

}  // namespace ns
