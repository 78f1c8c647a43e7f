/*
 * Turns value trees into checksummed bytes and back. Writing wraps the value in a top-level
 * dictionary, walks it recursively into one string and appends the checksum. Reading checks magic,
 * version and checksum before it parses, then rebuilds the tree through a reader whose cases
 * mirror the writer's. Objects pass through a Coder in both directions, and the reader finds their
 * factories by class name in a shared registry, so a class must be registered before its archives
 * are read. A change to the layout has to be made in both the writer and the reader.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <zlib.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/foundation/ValueAccess.h"

namespace ns {
namespace {

constexpr char kMagic[4] = {'O', 'V', 'K', 'A'};
constexpr uint8_t kVersion = 1;
// Four magic bytes plus the version byte; the body starts right after.
constexpr size_t kHeaderSize = 5;
constexpr size_t kTrailerSize = 4;

// The transparent comparator std::less<> lets factoryFor search with a string_view without
// building a string. `mu` guards the map.
struct Registry {
  std::mutex mu;
  std::map<std::string, KeyedArchiver::Factory, std::less<>> factories;
};

Registry& registry() {
  // Leaving it allocated keeps the registry usable by code that runs during static destruction.
  static Registry& r = *new Registry();  // process-wide: never destroyed
  return r;
}

// Returns a copy, so the lock is released before the factory runs and a factory may itself
// register classes or unarchive. An unknown name gives an empty function, which the caller tests.
KeyedArchiver::Factory factoryFor(std::string_view name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  auto it = r.factories.find(name);
  return it == r.factories.end() ? nullptr : it->second;
}

Error corrupt(const std::string& what) {
  return Error::withDescription(kCocoaErrorDomain, kCoderReadCorruptError,
                                "The data couldn\u2019t be read: " + what + ".");
}

// zlib takes the length as a uInt, which can be narrower than size_t, so long input is fed in
// pieces of at most 0x40000000 bytes. Passing the running value back in gives the same result as
// one call over everything.
uint32_t crcOf(const char* p, size_t n) {
  uLong c = crc32(0L, Z_NULL, 0);
  while (n > 0) {
    uInt chunk = n > 0x40000000 ? 0x40000000 : static_cast<uInt>(n);
    c = crc32(c, reinterpret_cast<const Bytef*>(p), chunk);
    p += chunk;
    n -= chunk;
  }
  return static_cast<uint32_t>(c);
}

// ---- writing ----

class ArchiveWriter {
 public:
  // Bytes are only appended. After a failed write this holds a partial archive, which finish
  // discards in favour of `error`.
  std::string out;
  std::string error;

  // Seven bits per byte, lowest first, with the top bit set while more follow. For 300 the first
  // byte is 0x2C | 0x80 = 0xAC and the rest, 300 >> 7 = 2, ends it as 0x02.
  void varint(uint64_t v) {
    while (v >= 0x80) {
      out += static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out += static_cast<char>(v);
  }
  // Shifting instead of copying memory makes the byte order the same on every host.
  void fixed(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void text(std::string_view s) {
    varint(s.size());
    out.append(s);
  }

  // Writes entries in the order the dictionary holds them. They must be in ascending key order,
  // because the reader rejects anything else. `depth` is the level of the entries' values, so
  // callers have already added one for the nesting.
  bool record(const Value& dict, size_t depth) {
    varint(dict.entries().size());
    for (const auto& [k, v] : dict.entries()) {
      text(k);
      if (!value(v, depth))
        return false;
    }
    return true;
  }

  bool value(const Value& v, size_t depth) {
    // The check comes before any output or recursion. An object cycle has no natural end, so this
    // limit is what stops it before the stack runs out.
    if (depth > KeyedArchiver::kMaxDepth) {
      error = "nesting deeper than " + std::to_string(KeyedArchiver::kMaxDepth) +
              " levels (an object cycle?)";
      return false;
    }
    switch (v.kind()) {
      case ValueKind::Nil:
        out += 'z';
        return true;
      case ValueKind::Null:
        out += 'n';
        return true;
      case ValueKind::Number:
        return number(v);
      case ValueKind::String:
        out += 't';
        text(v.string());
        return true;
      case ValueKind::Data:
        out += 'x';
        text(v.dataValue());
        return true;
      case ValueKind::Date: {
        out += 'w';
        double d = v.dateValue();
        uint64_t bits;
        // Copies the bit pattern, so the exact double survives, including a negative zero or a NaN
        // payload.
        std::memcpy(&bits, &d, 8);
        fixed(bits, 8);
        return true;
      }
      case ValueKind::Array:
        out += 'a';
        varint(v.items().size());
        for (const auto& item : v.items()) {
          if (!value(item, depth + 1))
            return false;
        }
        return true;
      case ValueKind::Dictionary:
        out += 'k';
        return record(v, depth + 1);
      case ValueKind::Object: {
        auto obj = v.objectValue();
        auto* coding = dynamic_cast<const Coding*>(obj.get());
        if (!coding) {
          error = "objects of class " + obj->className() + " cannot be archived";
          return false;
        }
        // The object fills a fresh Coder first, and its entries are then written like any
        // dictionary. Nested objects are reached through that record, one level deeper.
        Coder c;
        coding->encodeWithCoder(c);
        out += 'o';
        text(obj->className());
        return record(c.entries(), depth + 1);
      }
    }
    return false;
  }

  // The type char doubles as the tag, so a number keeps its width and signedness. Integers go
  // through the unsigned 64-bit form and `fixed` keeps just the low bytes; the reader's cast
  // restores the sign.
  bool number(const Value& v) {
    char t = v.objCType();
    out += t;
    switch (t) {
      case 'B':
        out += static_cast<char>(v.boolValue() ? 1 : 0);
        break;
      case 'c':
      case 'C':
        fixed(v.unsignedLongLongValue(), 1);
        break;
      case 's':
      case 'S':
        fixed(v.unsignedLongLongValue(), 2);
        break;
      case 'i':
      case 'I':
        fixed(v.unsignedLongLongValue(), 4);
        break;
      case 'q':
      case 'Q':
        fixed(v.unsignedLongLongValue(), 8);
        break;
      case 'f': {
        float f = v.floatValue();
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        fixed(bits, 4);
        break;
      }
      default: {
        double d = v.doubleValue();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        fixed(bits, 8);
      }
    }
    return true;
  }
};

// The top-level record's values are level 1, the same start unarchiveCoder uses, so both sides
// count nesting alike.
Result<Data> finish(const Value& topLevel) {
  ArchiveWriter w;
  w.out.append(kMagic, 4);
  w.out += static_cast<char>(kVersion);
  if (!w.record(topLevel, 1)) {
    return Error::withDescription(kCocoaErrorDomain, kCoderInvalidValueError,
                                  "The data couldn\u2019t be written: " + w.error + ".");
  }
  // The checksum is computed before `fixed` appends it, so it covers the magic, version and body
  // but not itself.
  w.fixed(crcOf(w.out.data(), w.out.size()), 4);
  return std::move(w.out);
}

// ---- reading ----

class ArchiveReader {
 public:
  // Borrows the bytes without copying, so the buffer must outlive the reader. Each successful read
  // moves p_ forward, and no read passes end_.
  ArchiveReader(const char* p, size_t n) : p_(p), end_(p + n) {}

  std::string error;
  bool atEnd() const { return p_ == end_; }

  // Keeps the first message, which names the innermost cause, and returns false so callers can
  // write `return fail(...)`.
  bool fail(const std::string& what) {
    if (error.empty())
      error = what;
    return false;
  }

  bool varint(uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (p_ == end_)
        return fail("truncated");
      auto b = static_cast<uint8_t>(*p_++);
      // Nine bytes supply 63 bits, so the tenth may add just bit 63. Anything above 1 there would
      // overflow or announce an eleventh byte.
      if (shift == 63 && b > 1)
        return fail("number too large");
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80))
        return true;
    }
    return fail("number too long");
  }
  bool fixed(uint64_t& v, int bytes) {
    if (end_ - p_ < bytes)
      return fail("truncated");
    v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(p_[i])) << (8 * i);
    p_ += bytes;
    return true;
  }
  bool text(std::string& s) {
    uint64_t n;
    if (!varint(n))
      return false;
    // Compares the length with what is left instead of computing p_ + n, which could overflow for
    // a huge length.
    if (n > static_cast<uint64_t>(end_ - p_))
      return fail("truncated");
    s.assign(p_, n);
    p_ += n;
    return true;
  }
  // A count of items that each take at least one byte cannot exceed what is left.
  bool count(uint64_t& n) {
    if (!varint(n))
      return false;
    if (n > static_cast<uint64_t>(end_ - p_))
      return fail("truncated");
    return true;
  }

  bool record(Value& out, size_t depth) {
    uint64_t n;
    if (!count(n))
      return false;
    Value::Dictionary d;
    // Safe from huge requests because count has already limited n to the bytes left.
    d.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      std::string key;
      if (!text(key))
        return false;
      // Demands strictly ascending keys, so duplicates fail as well as disorder: "b" after "b" is
      // rejected just like "a" after "b". The finished list therefore reaches sortedDict already
      // sorted and unique.
      if (!d.empty() && !(d.back().first < key))
        return fail("keys out of order");
      Value v;
      if (!value(v, depth))
        return false;
      d.emplace_back(std::move(key), std::move(v));
    }
    out = detail::ValueAccess::sortedDict(std::move(d));
    return true;
  }

  // Reads one tag and its payload, recursing with the same depth steps as the writer, so nesting
  // the writer allows is also readable. On false the whole parse is abandoned, and `out` should
  // not be used.
  bool value(Value& out, size_t depth) {
    if (depth > KeyedArchiver::kMaxDepth)
      return fail("nesting too deep");
    if (p_ == end_)
      return fail("truncated");
    char tag = *p_++;
    uint64_t u;
    switch (tag) {
      case 'z':
        out = Value();
        return true;
      case 'n':
        out = Value::null();
        return true;
      case 'B':
        if (!fixed(u, 1))
          return false;
        // Just 0 and 1 are accepted, so each bool has a single byte form.
        if (u > 1)
          return fail("bad bool");
        out = Value(u == 1);
        return true;
      case 'c':
        // The comma expression assigns and then yields true, but runs only if the read succeeded.
        // The cast sets the sign: byte 0xFF becomes -1 under 'c' and 255 under 'C'.
        return fixed(u, 1) && (out = Value(static_cast<int8_t>(u)), true);
      case 'C':
        return fixed(u, 1) && (out = Value(static_cast<uint8_t>(u)), true);
      case 's':
        return fixed(u, 2) && (out = Value(static_cast<int16_t>(u)), true);
      case 'S':
        return fixed(u, 2) && (out = Value(static_cast<uint16_t>(u)), true);
      case 'i':
        return fixed(u, 4) && (out = Value(static_cast<int32_t>(u)), true);
      case 'I':
        return fixed(u, 4) && (out = Value(static_cast<uint32_t>(u)), true);
      case 'q':
        return fixed(u, 8) && (out = Value(static_cast<int64_t>(u)), true);
      case 'Q':
        return fixed(u, 8) && (out = Value(static_cast<uint64_t>(u)), true);
      case 'f': {
        if (!fixed(u, 4))
          return false;
        auto bits = static_cast<uint32_t>(u);
        float f;
        std::memcpy(&f, &bits, 4);
        out = Value(f);
        return true;
      }
      case 'd':
      case 'w': {
        if (!fixed(u, 8))
          return false;
        double d;
        std::memcpy(&d, &u, 8);
        out = tag == 'd' ? Value(d) : Value::date(d);
        return true;
      }
      case 't':
      case 'x': {
        std::string s;
        if (!text(s))
          return false;
        out = tag == 't' ? Value(std::move(s)) : Value::data(std::move(s));
        return true;
      }
      case 'a': {
        uint64_t n;
        if (!count(n))
          return false;
        Value::Array a;
        a.reserve(n);
        for (uint64_t i = 0; i < n; ++i) {
          // Decodes straight into the new last element, which avoids moving a finished subtree
          // into the array.
          a.emplace_back();
          if (!value(a.back(), depth + 1))
            return false;
        }
        out = Value::array(std::move(a));
        return true;
      }
      case 'k':
        return record(out, depth + 1);
      case 'o':
        return object(out, depth);
      default:
        return fail("unknown value tag");
    }
  }

  // The entries are parsed before the class is looked up, so nested objects are complete by the
  // time the outer object's initWithCoder sees them. An unregistered class anywhere fails the
  // entire archive.
  bool object(Value& out, size_t depth) {
    std::string name;
    if (!text(name))
      return false;
    Value entries;
    if (!record(entries, depth + 1))
      return false;
    Coder coder(std::move(entries));
    KeyedArchiver::Factory factory = factoryFor(name);
    if (!factory)
      return fail("cannot decode object of class (" + name + ")");
    std::shared_ptr<Object> obj = factory();
    auto* coding = dynamic_cast<Coding*>(obj.get());
    if (!coding)
      return fail("class (" + name + ") cannot be decoded");
    // An object that declines to initialize becomes nil and parsing goes on; this is not treated
    // as corruption.
    out = coding->initWithCoder(coder) ? Value(std::move(obj)) : Value();
    return true;
  }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace

void KeyedArchiver::registerClass(const std::string& name, Factory factory) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lk(r.mu);
  r.factories[name] = std::move(factory);
}

Result<Data> KeyedArchiver::archivedDataWithRootObject(const Value& root) {
  return archivedData(root, kRootKey);
}

Result<Data> KeyedArchiver::archivedData(const Value& value, std::string_view key) {
  // One entry is sorted by itself; a nil value is kept, as a nil root archives too.
  Value::Dictionary d;
  d.emplace_back(std::string(key), value);
  return finish(detail::ValueAccess::sortedDict(std::move(d)));
}

Result<Data> KeyedArchiver::archivedData(const Coder& topLevel) {
  return finish(topLevel.entries());
}

Result<Coder> KeyedArchiver::unarchiveCoder(const Data& bytes) {
  // The size test comes first so that the magic, the version byte and the trailer can be read
  // without running past the end. It also keeps the subtraction for bodyEnd from wrapping.
  if (bytes.size() < kHeaderSize + kTrailerSize || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    return corrupt("not a keyed archive");
  }
  // Tested before the checksum, so an archive of another version is reported as such and not as
  // damaged.
  if (static_cast<uint8_t>(bytes[4]) != kVersion) {
    return corrupt("archive version " + std::to_string(static_cast<uint8_t>(bytes[4])) +
                   " is not supported");
  }
  size_t bodyEnd = bytes.size() - kTrailerSize;
  ArchiveReader trailer(bytes.data() + bodyEnd, kTrailerSize);
  uint64_t stored = 0;
  trailer.fixed(stored, 4);
  if (crcOf(bytes.data(), bodyEnd) != stored)
    return corrupt("the archive is damaged or truncated");
  ArchiveReader r(bytes.data() + kHeaderSize, bodyEnd - kHeaderSize);
  Value entries;
  if (!r.record(entries, 1))
    return corrupt(r.error);
  // A valid checksum does not prove the record fills the body, so leftover bytes are rejected
  // separately.
  if (!r.atEnd())
    return corrupt("unexpected bytes after the archive");
  return Coder(std::move(entries));
}

Result<Value> KeyedArchiver::unarchiveObject(const Data& bytes) {
  return unarchiveObject(bytes, kRootKey);
}

// Decodes the complete archive even though one key is wanted, so a bad entry under another key
// also makes this fail.
Result<Value> KeyedArchiver::unarchiveObject(const Data& bytes, std::string_view key) {
  auto coder = unarchiveCoder(bytes);
  if (!coder)
    return coder.error();
  return coder->decodeValue(key);
}

}  // namespace ns
