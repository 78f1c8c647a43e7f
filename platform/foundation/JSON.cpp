#include "platform/foundation/JSON.h"

#include "platform/foundation/QuotedText.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/ValueAccess.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ns {
namespace {

constexpr unsigned kParseFlags = rapidjson::kParseFullPrecisionFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseIterativeFlag;

// Builds Values straight from the parser's events: finished values wait on a
// stack until their container closes.
struct Builder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
  struct Frame {
    size_t valueStart;
    size_t keyStart;
  };
  std::vector<Value> values;
  std::vector<std::string> keys;
  std::vector<Frame> frames;
  std::vector<uint32_t> order;
  bool tooDeep = false;

  // Empties the stacks for the next text; they keep their room unless it
  // grew large.
  void reset() {
    constexpr size_t kKeep = 4096;
    values.clear();
    keys.clear();
    frames.clear();
    tooDeep = false;
    if (values.capacity() > kKeep)
      std::vector<Value>().swap(values);
    if (keys.capacity() > kKeep)
      std::vector<std::string>().swap(keys);
    if (order.capacity() > kKeep)
      std::vector<uint32_t>().swap(order);
  }

  bool Null() {
    values.push_back(Value::null());
    return true;
  }
  bool Bool(bool b) {
    values.emplace_back(b);
    return true;
  }
  bool Int(int i) {
    values.emplace_back(static_cast<int64_t>(i));
    return true;
  }
  bool Uint(unsigned u) {
    values.emplace_back(static_cast<int64_t>(u));
    return true;
  }
  bool Int64(int64_t i) {
    values.emplace_back(i);
    return true;
  }
  bool Uint64(uint64_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) {
      values.emplace_back(u);
    } else {
      values.emplace_back(static_cast<int64_t>(u));
    }
    return true;
  }
  bool Double(double d) {
    values.emplace_back(d);
    return true;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    values.emplace_back(std::string_view(s, n));
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    keys.emplace_back(s, n);
    return true;
  }
  bool open() {
    if (frames.size() >= JSON::kMaxDepth) {
      tooDeep = true;
      return false;
    }
    frames.push_back({values.size(), keys.size()});
    return true;
  }
  bool StartObject() { return open(); }
  bool StartArray() { return open(); }
  // Orders the entries by key through a permutation (keys compared in place,
  // each entry moved once); of repeated keys the last one is kept.
  bool EndObject(rapidjson::SizeType) {
    Frame f = frames.back();
    frames.pop_back();
    const size_t n = values.size() - f.valueStart;
    std::string* k = keys.data() + f.keyStart;
    order.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // Insertion sort, stable: equal keys keep their text order.
      size_t j = i;
      while (j > 0 && k[i] < k[order[j - 1]]) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = static_cast<uint32_t>(i);
    }
    Value::Dictionary d;
    d.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t o = order[i];
      if (!d.empty() && d.back().first == k[o]) {
        d.back().second = std::move(values[f.valueStart + o]);
      } else {
        d.emplace_back(std::move(k[o]), std::move(values[f.valueStart + o]));
      }
    }
    keys.resize(f.keyStart);
    values.resize(f.valueStart);
    values.push_back(detail::ValueAccess::sortedDict(std::move(d)));
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    Frame f = frames.back();
    frames.pop_back();
    Value::Array a(std::make_move_iterator(values.begin() + static_cast<ptrdiff_t>(f.valueStart)),
                   std::make_move_iterator(values.end()));
    values.resize(f.valueStart);
    values.push_back(Value::array(std::move(a)));
    return true;
  }
};

Error readError(const std::string& what, size_t offset) {
  return Error(kCocoaErrorDomain, kReadCorruptError,
               Value::dict({{kLocalizedDescriptionKey,
                             what + " around character " + std::to_string(offset) + "."},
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
  rapidjson::MemoryStream ms(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
  // The builder's stacks are kept per thread: a reply's parse then grows no
  // vector (and frees none) on its way. (The handlers never parse again.)
  thread_local Builder builder;
  struct Reset {
    Builder& b;
    ~Reset() { b.reset(); }
  } reset{builder};
  builder.reset();
  rapidjson::Reader reader;
  rapidjson::ParseResult r = reader.Parse<kParseFlags>(is, builder);
  if (!r) {
    if (builder.tooDeep) {
      return readError("JSON nesting deeper than " + std::to_string(kMaxDepth) + " levels",
                       r.Offset());
    }
    return readError(std::string("Invalid JSON: ") + rapidjson::GetParseError_En(r.Code()),
                     r.Offset());
  }
  // The reader treats a NUL byte as the end of the text; anything after it is garbage.
  if (ms.Tell() < text.size())
    return readError("Garbage at end", ms.Tell());
  Value root = std::move(builder.values.back());
  if (!options.allowFragments && !root.isArray() && !root.isDictionary()) {
    return readError(
        "JSON text did not start with array or object and option to allow fragments not set", 0);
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
