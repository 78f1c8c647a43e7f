#pragma once
// Reads JSON from outside (REST replies, the server list, stored texts) into
// a RapidJSON document without recursion on the stack: the reader runs
// iteratively and refuses nesting deeper than kMaxDepth, so code that walks
// the document afterwards (writing it back, copying it) stays shallow too.

#include <rapidjson/fwd.h>

#include <string_view>

namespace quillon {

class QXJsonReader {
 public:
  // Far deeper than any reply or stored text of ours.
  static constexpr int kMaxDepth = 64;

  // Fills `doc` from `text`. False, with `doc` left null, when the text is
  // not one JSON value, holds a NUL byte, or nests deeper than kMaxDepth.
  static bool parse(rapidjson::Document& doc, std::string_view text);
};

// Hands a reader's events to `Handler` and refuses nesting deeper than
// `limit`: the reader asks the handler before it opens a level, so refusing
// there also bounds a recursive reader's recursion.
template <class Handler>
class QXJsonDepthLimit {
 public:
  QXJsonDepthLimit(Handler& inner, int limit) : inner_(inner), limit_(limit) {}
  bool Null() { return inner_.Null(); }
  bool Bool(bool b) { return inner_.Bool(b); }
  bool Int(int i) { return inner_.Int(i); }
  bool Uint(unsigned u) { return inner_.Uint(u); }
  bool Int64(int64_t i) { return inner_.Int64(i); }
  bool Uint64(uint64_t u) { return inner_.Uint64(u); }
  bool Double(double d) { return inner_.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
    return inner_.RawNumber(s, n, copy);
  }
  bool String(const char* s, rapidjson::SizeType n, bool copy) { return inner_.String(s, n, copy); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) { return inner_.Key(s, n, copy); }
  bool StartObject() { return ++depth_ <= limit_ && inner_.StartObject(); }
  bool EndObject(rapidjson::SizeType n) {
    --depth_;
    return inner_.EndObject(n);
  }
  bool StartArray() { return ++depth_ <= limit_ && inner_.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --depth_;
    return inner_.EndArray(n);
  }

 private:
  Handler& inner_;
  int limit_;
  int depth_ = 0;
};

}  // namespace quillon
