#include "platform/foundation/JSON.h"

#include "platform/foundation/QuotedText.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/ValueAccess.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/foundation/JSONTextReader.h"

namespace ns {
namespace {

// Builds Values straight from the parser's events: finished values wait on a
// stack until their container closes, and a container is made from its
// stretch of the stack. An array that grows long takes its elements into a
// vector of its own, which becomes the array's storage as it stands, so a
// long array is not copied again when it closes.
struct Builder {
  // Elements an array gathers on the shared stack before it takes them.
  static constexpr size_t kOwnAfter = 1024;

  struct Frame {
    size_t valueStart;
    size_t keyStart;
    size_t textStart;  // where the container starts in the text
    bool isArray;
    bool owns;  // the elements are in `items`
    Value::Array items;
  };
  std::vector<Value> values;
  std::vector<std::string> keys;
  std::vector<Frame> frames;
  std::vector<uint32_t> order;
  std::string textCopy;  // the text read in place
  // Empty containers and texts share one storage each (copied on a write
  // like any shared storage), so a text of many empty ones takes no
  // allocation per value.
  const Value emptyArray = Value::array();
  const Value emptyDictionary = detail::ValueAccess::sortedDict({});
  const Value emptyString = Value(std::string());
  static constexpr size_t kShortText = 15;
  static constexpr size_t kShortTexts = 256;
  std::array<Value, kShortTexts> shortTexts;
  std::vector<uint16_t> usedShortTexts;
  // Where the reader stands in the text.
  size_t (*tell)(void* stream) = nullptr;
  void* stream = nullptr;
  size_t textSize = 0;

  template <class Stream>
  void follow(Stream& in, size_t size) {
    stream = &in;
    tell = [](void* p) { return static_cast<Stream*>(p)->Tell(); };
    textSize = size;
  }

  // Empties the stacks for the next text; they keep their room unless it
  // grew large.
  void reset() {
    constexpr size_t kKeep = 4096;
    values.clear();
    keys.clear();
    frames.clear();
    for (uint16_t i : usedShortTexts)
      shortTexts[i] = Value();
    usedShortTexts.clear();
    if (values.capacity() > kKeep)
      std::vector<Value>().swap(values);
    if (keys.capacity() > kKeep)
      std::vector<std::string>().swap(keys);
    if (order.capacity() > kKeep)
      std::vector<uint32_t>().swap(order);
    if (textCopy.capacity() > 16 * kKeep)
      std::string().swap(textCopy);
  }

  // Room for an array's own vector: twice what it holds, or, when the rest
  // of the text at the size of its elements so far (at least two bytes
  // each) holds more but not over sixteen times as many, that many. A long
  // array is then moved seldom and its last move not at twice its size.
  void grow(Frame& f) {
    const size_t n = f.items.size();
    const size_t at = std::min(tell(stream), textSize);
    const size_t perElement = std::max<size_t>(2, (at - std::min(at, f.textStart)) / n);
    const size_t estimate = n + (textSize - at) / perElement + 1;
    f.items.reserve(estimate > 2 * n && estimate <= 16 * n ? estimate : 2 * n);
  }

  // Where a finished value goes: its array's own vector, or the stack.
  template <class... Args>
  bool push(Args&&... args) {
    if (!frames.empty()) {
      Frame& f = frames.back();
      if (!f.owns && f.isArray && values.size() - f.valueStart >= kOwnAfter) {
        f.items.reserve(2 * kOwnAfter);
        f.items.assign(
            std::make_move_iterator(values.begin() + static_cast<ptrdiff_t>(f.valueStart)),
            std::make_move_iterator(values.end()));
        values.resize(f.valueStart);
        f.owns = true;
      }
      if (f.owns) {
        if (f.items.size() == f.items.capacity())
          grow(f);
        f.items.emplace_back(std::forward<Args>(args)...);
        return true;
      }
    }
    values.emplace_back(std::forward<Args>(args)...);
    return true;
  }

  bool Null() { return push(Value::null()); }
  bool Bool(bool b) { return push(b); }
  bool Int64(int64_t i) { return push(i); }
  bool Uint64(uint64_t u) { return push(u); }
  bool Double(double d) { return push(d); }
  // A short text seen a moment ago shares its storage (replies repeat
  // their short texts: kinds, subjects, flags), so it takes no allocation.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (n == 0)
      return push(emptyString);
    const std::string_view view(s, n);
    if (n > kShortText)
      return push(view);
    uint32_t h = 2166136261u;
    for (char c : view)
      h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    Value& slot = shortTexts[h % kShortTexts];
    if (!slot.isString() || slot.string() != view) {
      if (slot.isNil())
        usedShortTexts.push_back(static_cast<uint16_t>(h % kShortTexts));
      slot = Value(view);
    }
    return push(slot);
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    keys.emplace_back(s, n);
    return true;
  }
  bool StartObject() {
    frames.push_back({values.size(), keys.size(), tell(stream), false, false, {}});
    return true;
  }
  bool StartArray() {
    frames.push_back({values.size(), keys.size(), tell(stream), true, false, {}});
    return true;
  }
  // Orders the entries by key through a permutation (keys compared in place,
  // each entry moved once); of repeated keys the last one is kept.
  bool EndObject(rapidjson::SizeType) {
    const size_t start = frames.back().valueStart;
    const size_t keyStart = frames.back().keyStart;
    frames.pop_back();
    const size_t n = values.size() - start;
    if (n == 0)
      return push(emptyDictionary);
    std::string* k = keys.data() + keyStart;
    order.resize(n);
    for (size_t i = 0; i < n; ++i)
      order[i] = static_cast<uint32_t>(i);
    // Equal keys keep their text order, so the last one is found last.
    std::sort(order.begin(), order.end(), [k](uint32_t a, uint32_t b) {
      const int c = k[a].compare(k[b]);
      return c < 0 || (c == 0 && a < b);
    });
    Value::Dictionary d;
    d.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t o = order[i];
      if (!d.empty() && d.back().first == k[o]) {
        d.back().second = std::move(values[start + o]);
      } else {
        d.emplace_back(std::move(k[o]), std::move(values[start + o]));
      }
    }
    keys.resize(keyStart);
    values.resize(start);
    return push(detail::ValueAccess::sortedDict(std::move(d)));
  }
  bool EndArray(rapidjson::SizeType) {
    Frame& f = frames.back();
    Value a;
    if (f.owns) {
      // Room an estimate left over goes, unless it is little.
      if (f.items.capacity() > 2 * f.items.size() + kOwnAfter)
        f.items.shrink_to_fit();
      a = Value::array(std::move(f.items));
    } else if (values.size() == f.valueStart) {
      a = emptyArray;
    } else {
      a = Value::array(Value::Array(
          std::make_move_iterator(values.begin() + static_cast<ptrdiff_t>(f.valueStart)),
          std::make_move_iterator(values.end())));
      values.resize(f.valueStart);
    }
    frames.pop_back();
    return push(std::move(a));
  }
};

// `description` ends with the place: "... around character 7."
Error readError(const std::string& description, size_t offset) {
  return Error(kCocoaErrorDomain, kReadCorruptError,
               Value::dict({{kLocalizedDescriptionKey, description},
                            {"NSJSONOffset", static_cast<uint64_t>(offset)}}));
}

Error writeError(const std::string& what) {
  return Error::withDescription(kCocoaErrorDomain, kWriteInvalidError, what);
}

void writeString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending run of bytes copied as they are
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (size_t n = utf8SequenceLength(s, i)) {
        i += n;
        continue;
      }
    }
    out.append(s.substr(run, i - run));
    if (const char* escape = backslashEscape(static_cast<char>(c))) {
      out += escape;
    } else if (c == '/') {
      out += "\\/";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += "\\ufffd";  // a byte outside any valid UTF-8 sequence
    }
    ++i;
    run = i;
  }
  out.append(s.substr(run));
  out += '"';
}

struct Writer {
  bool pretty;
  std::string out;
  std::string error;

  void newline(size_t level) {
    out += '\n';
    out.append(level * 2, ' ');
  }

  bool number(const Value& v) {
    if (v.isBool()) {
      out += v.boolValue() ? "true" : "false";
      return true;
    }
    if (v.isInteger()) {
      char buf[32];
      auto r = v.numberType() == NumberType::UInt64
                   ? std::to_chars(buf, buf + sizeof buf, v.unsignedLongLongValue())
                   : std::to_chars(buf, buf + sizeof buf, v.longLongValue());
      out.append(buf, r.ptr);
      return true;
    }
    double d = v.doubleValue();
    if (!std::isfinite(d)) {
      error = std::string("Invalid number value (") + (std::isnan(d) ? "NaN" : "infinite") +
              ") in JSON write";
      return false;
    }
    std::string text = v.stringValue();
    out += text;
    if (text.find_first_of(".e") == std::string::npos)
      out += ".0";
    return true;
  }

  bool value(const Value& v, size_t level) {
    if (level > JSON::kMaxDepth) {
      error = "Nesting too deep in JSON write";
      return false;
    }
    switch (v.kind()) {
      case ValueKind::Null:
        out += "null";
        return true;
      case ValueKind::Number:
        return number(v);
      case ValueKind::String:
        writeString(out, v.string());
        return true;
      case ValueKind::Array: {
        const auto& items = v.items();
        out += '[';
        if (pretty && items.empty()) {
          out += '\n';
          newline(level);
        }
        for (size_t i = 0; i < items.size(); ++i) {
          if (i)
            out += ',';
          if (pretty)
            newline(level + 1);
          if (!value(items[i], level + 1))
            return false;
        }
        if (pretty && !items.empty())
          newline(level);
        out += ']';
        return true;
      }
      case ValueKind::Dictionary: {
        const auto& entries = v.entries();
        out += '{';
        if (pretty && entries.empty()) {
          out += '\n';
          newline(level);
        }
        bool first = true;
        for (const auto& [k, val] : entries) {
          if (!first)
            out += ',';
          first = false;
          if (pretty)
            newline(level + 1);
          writeString(out, k);
          out += pretty ? " : " : ":";
          if (!value(val, level + 1))
            return false;
        }
        if (pretty && !entries.empty())
          newline(level);
        out += '}';
        return true;
      }
      default:
        error = std::string("Invalid type in JSON write (") + v.kindName() + ")";
        return false;
    }
  }
};

}  // namespace

Result<Value> JSON::parse(std::string_view text, JSONReadOptions options) {
  // The builder's stacks and the copy of the text are kept per thread: a
  // reply's parse then grows no vector (and frees none) on its way. (The
  // handlers never parse again.)
  thread_local Builder builder;
  struct Reset {
    Builder& b;
    ~Reset() { b.reset(); }
  } reset{builder};
  // Up to a size, the reader decodes strings in place in a copy of the text
  // and hands numbers on where they stand; a larger text is read where it
  // is, so it is not held twice.
  constexpr size_t kCopyUpTo = 1 << 20;
  const auto read = [&](std::string_view t, const std::vector<JSONText::LongNumber>* numbers) {
    builder.reset();
    rapidjson::Reader reader;
    if (t.size() <= kCopyUpTo) {
      std::string& copy = builder.textCopy;
      copy.assign(t);
      rapidjson::InsituStringStream is(copy.data());
      builder.follow(is, t.size());
      return readJSONText<rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag>(
          reader, is, t, builder, kMaxDepth, numbers);
    }
    rapidjson::MemoryStream is(t.data(), t.size());
    builder.follow(is, t.size());
    return readJSONText<rapidjson::kParseIterativeFlag>(reader, is, t, builder, kMaxDepth, numbers);
  };
  const JSONTextOutcome r = readJSONTextAllNumbers(text, read);
  if (!r.ok())
    return readError(r.description(kMaxDepth), r.offset);
  Value root = std::move(builder.values.back());
  if (!options.allowFragments && !root.isArray() && !root.isDictionary()) {
    return readError(
        "JSON text did not start with array or object and option to allow fragments not set "
        "around character 0.",
        0);
  }
  return root;
}

Result<std::string> JSON::write(const Value& value, JSONWriteOptions options) {
  if (!options.allowFragments && !value.isArray() && !value.isDictionary()) {
    return writeError(std::string("Invalid top-level type in JSON write (") + value.kindName() +
                      ")");
  }
  Writer w{options.pretty, {}, {}};
  if (!w.value(value, 0))
    return writeError(w.error);
  return std::move(w.out);
}

bool JSON::isValidJSONObject(const Value& value) {
  return write(value).ok();
}

}  // namespace ns
