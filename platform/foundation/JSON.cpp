#include "platform/foundation/JSON.h"

#include "platform/foundation/QuotedText.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/ValueAccess.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace ns {
namespace {

// Numbers come to the builder as their text and are converted there: the
// reader's own full-precision conversion reads past its table of powers on
// long fractions, and its fast one is not always the nearest double.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseIterativeFlag;

// Whether a number that from_chars found out of a double's range is too large
// (rather than too small): its first non-zero digit stands at the units or
// above. `t` follows the JSON number grammar.
bool beyondLargestDouble(std::string_view t) {
  size_t i = t.empty() || t[0] != '-' ? 0 : 1;
  int64_t digits = 0, intDigits = -1, firstNonZero = -1;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      intDigits = digits;
      continue;
    }
    if (t[i] != '0' && firstNonZero < 0)
      firstNonZero = digits;
    ++digits;
  }
  if (intDigits < 0)
    intDigits = digits;
  if (firstNonZero < 0)
    return false;
  int64_t exponent = 0;
  bool negative = false;
  if (i < t.size()) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
      negative = t[i++] == '-';
    // Saturates: a billion is past either end of the range.
    for (; i < t.size() && exponent < 1000000000; ++i)
      exponent = exponent * 10 + (t[i] - '0');
  }
  return intDigits - 1 - firstNonZero + (negative ? -exponent : exponent) >= 0;
}

// Whether `s` holds the UTF-8 form of a UTF-16 surrogate (ED A0..BF xx),
// which a lone \u escape of either half decodes to.
bool holdsSurrogate(const char* s, size_t n) {
  const char* end = s + n;
  for (const void* p; (p = std::memchr(s, 0xED, static_cast<size_t>(end - s))) != nullptr;) {
    s = static_cast<const char*>(p) + 1;
    if (s < end && static_cast<uint8_t>(*s) >= 0xA0)
      return true;
  }
  return false;
}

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
  // Why a handler stopped the reader, when it was not the depth.
  rapidjson::ParseErrorCode refused = rapidjson::kParseErrorNone;

  // Empties the stacks for the next text; they keep their room unless it
  // grew large.
  void reset() {
    constexpr size_t kKeep = 4096;
    values.clear();
    keys.clear();
    frames.clear();
    tooDeep = false;
    refused = rapidjson::kParseErrorNone;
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
  // Integers as Int64, or UInt64 above INT64_MAX; anything else (a fraction,
  // an exponent, an integer past 64 bits) as the nearest double. Past the
  // largest double is an error; below the smallest it is a signed zero.
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    std::string_view text(s, n);
    if (text.find_first_of(".eE") == std::string_view::npos) {
      if (text[0] == '-') {
        int64_t i = 0;
        if (std::from_chars(s, end, i).ec == std::errc()) {
          values.emplace_back(i);
          return true;
        }
      } else {
        uint64_t u = 0;
        if (std::from_chars(s, end, u).ec == std::errc()) {
          if (u > static_cast<uint64_t>(INT64_MAX)) {
            values.emplace_back(u);
          } else {
            values.emplace_back(static_cast<int64_t>(u));
          }
          return true;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(s, end, d);
    if (r.ec == std::errc::result_out_of_range) {
      if (beyondLargestDouble(text)) {
        refused = rapidjson::kParseErrorNumberTooBig;
        return false;
      }
      d = text[0] == '-' ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != end) {
      refused = rapidjson::kParseErrorValueInvalid;
      return false;
    }
    values.emplace_back(d);
    return true;
  }
  // A lone surrogate escape (either half) is not text: the reader refuses a
  // lone high one itself, the builder a lone low one.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (holdsSurrogate(s, n)) {
      refused = rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
      return false;
    }
    values.emplace_back(std::string_view(s, n));
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (holdsSurrogate(s, n)) {
      refused = rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
      return false;
    }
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
    const rapidjson::ParseErrorCode code =
        builder.refused != rapidjson::kParseErrorNone ? builder.refused : r.Code();
    return readError(std::string("Invalid JSON: ") + rapidjson::GetParseError_En(code),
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
