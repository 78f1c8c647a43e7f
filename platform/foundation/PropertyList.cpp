/*
 * Turns an XML property list into a Value by feeding the whole text to expat, whose callbacks
 * drive a Reader with a stack of open elements. A start tag is checked against its parent and
 * pushes a frame, text collects in the top frame, and an end tag pops the frame, converts it and
 * attaches the value to the parent or makes it the root. The first problem is kept and stops the
 * parser, after which further callbacks change nothing. parse() then reports that problem or
 * expat's own, or hands out the root.
 */
#include "platform/foundation/PropertyList.h"

#include <expat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/FileManager.h"

namespace ns {

namespace {

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, True, False, Data, Date };

std::optional<Element> elementNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, Element> kNames[] = {
      {"plist", Element::Plist}, {"dict", Element::Dict},     {"array", Element::Array},
      {"key", Element::Key},     {"string", Element::String}, {"integer", Element::Integer},
      {"real", Element::Real},   {"true", Element::True},     {"false", Element::False},
      {"data", Element::Data},   {"date", Element::Date},
  };
  for (const auto& [text, element] : kNames) {
    if (text == name)
      return element;
  }
  return std::nullopt;
}

bool isContainer(Element e) {
  return e == Element::Plist || e == Element::Dict || e == Element::Array;
}

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isXmlSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// Reads the sign apart from the digits, so the magnitude can use the whole uint64_t range before
// the sign is applied.
std::optional<Value> integerValue(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // from_chars stops at the first character it cannot use, so it must have reached the end: "12a"
  // stops after 12 and is refused. A second sign, as in "+-5", is refused too, since an unsigned
  // read takes none.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  if (!negative) {
    // 9223372036854775807 still becomes an int64_t; one more is kept as a uint64_t.
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return Value(magnitude);
    return Value(static_cast<int64_t>(magnitude));
  }
  // A negative number may have a magnitude of 2^63, one more than INT64_MAX. That case returns
  // min() directly, because 2^63 does not fit an int64_t that could then be negated.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  if (magnitude > limit)
    return std::nullopt;
  return Value(magnitude == limit ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(magnitude));
}

std::optional<Value> realValue(std::string_view text) {
  text = trimmed(text);
  if (text == "nan")
    return Value(std::numeric_limits<double>::quiet_NaN());
  if (text == "inf" || text == "+inf")
    return Value(std::numeric_limits<double>::infinity());
  if (text == "-inf")
    return Value(-std::numeric_limits<double>::infinity());
  // from_chars accepts no leading plus sign, so it is dropped first.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return Value(d);
}

std::optional<Value> dataValue(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  // Base64 text may be wrapped and indented in the XML, so the decoder gets it with the white
  // space taken out.
  for (char c : text) {
    if (!isXmlSpace(c))
      compact.push_back(c);
  }
  auto bytes = crypto::base64Decode(compact);
  if (!bytes)
    return std::nullopt;
  return Value::data(std::move(*bytes));
}

// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::optional<Value> dateValue(std::string_view text) {
  text = trimmed(text);
  // The fixed length and separators make the offsets used below valid.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  // Reads the number at a fixed place; it must fill all len characters and lie within lo and hi,
  // so "1x" fails.
  auto field = [&](size_t at, size_t len, int lo, int hi) -> std::optional<int> {
    int v = 0;
    const char* first = text.data() + at;
    const auto [end, ec] = std::from_chars(first, first + len, v);
    if (ec != std::errc() || end != first + len || v < lo || v > hi)
      return std::nullopt;
    return v;
  };
  const auto year = field(0, 4, 0, 9999), month = field(5, 2, 1, 12), day = field(8, 2, 1, 31),
             hour = field(11, 2, 0, 23), minute = field(14, 2, 0, 59), second = field(17, 2, 0, 60);
  if (!year || !month || !day || !hour || !minute || !second)
    return std::nullopt;
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm reads the fields as UTC, where mktime would apply the local time zone. It also carries
  // a second of 60 into the next minute.
  return Value::date(static_cast<double>(timegm(&tm)));
}

// The open elements and the values being built, fed by expat's callbacks.
class Reader {
 public:
  explicit Reader(XML_Parser parser) : parser_(parser) {}

  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<Reader*>(self)->start(name);
  }
  static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<Reader*>(self)->end(); }
  static void XMLCALL onText(void* self, const XML_Char* s, int len) {
    static_cast<Reader*>(self)->text(std::string_view(s, static_cast<size_t>(len)));
  }
  // Entities declared by the document are refused: none is ever expanded.
  static void XMLCALL onEntityDecl(void* self,
                                   const XML_Char*,
                                   int,
                                   const XML_Char*,
                                   int,
                                   const XML_Char*,
                                   const XML_Char*,
                                   const XML_Char*,
                                   const XML_Char*) {
    static_cast<Reader*>(self)->fail("entity declarations are not accepted");
  }

  // Keeps the first message, since expat may still make some callbacks after being stopped.
  // XML_FALSE means the parse cannot be resumed.
  void fail(std::string message) {
    if (error_.empty())
      error_ = std::move(message);
    XML_StopParser(parser_, XML_FALSE);
  }

  const std::string& error() const { return error_; }
  bool hasRoot() const { return root_.has_value(); }
  // Call only when hasRoot() is true; an empty optional must not be dereferenced.
  Value takeRoot() { return std::move(*root_); }

 private:
  struct Frame {
    Element element;
    Value container;                 // dict or array being filled
    std::string text;                // the text of a scalar element
    std::optional<std::string> key;  // a dict's key waiting for its value
    bool filled = false;             // a plist that holds its value
  };

  // Refuses an element that may not stand here before anything is pushed, so end() and attach()
  // can rely on the nesting being right.
  void start(std::string_view name) {
    if (!error_.empty())
      return;
    const auto element = elementNamed(name);
    if (!element)
      return fail("unknown element <" + std::string(name) + ">");
    // The stack holds scalars and the <plist> element as well as containers, so they count towards
    // the depth too.
    if (stack_.size() >= PropertyList::kMaxDepth)
      return fail("nesting too deep");
    if (stack_.empty()) {
      if (root_)
        return fail("more than one top-level value");
    } else {
      const Frame& parent = stack_.back();
      if (!isContainer(parent.element))
        return fail("<" + std::string(name) + "> inside a value");
      if (*element == Element::Plist)
        return fail("<plist> inside a value");
      // In a dict, a key is due exactly when none is waiting. The two sides are equal in both
      // wrong cases: a second key in a row, or a value with no key before it.
      if (parent.element == Element::Dict && (*element == Element::Key) == parent.key.has_value())
        return fail(parent.key ? "a key without value" : "a value without key");
      if (parent.element != Element::Dict && *element == Element::Key)
        return fail("<key> outside a dictionary");
      if (parent.element == Element::Plist && parent.filled)
        return fail("more than one value in <plist>");
    }
    Frame frame{*element, Value(), {}, std::nullopt, false};
    if (*element == Element::Dict)
      frame.container = Value::dict();
    else if (*element == Element::Array)
      frame.container = Value::array();
    stack_.push_back(std::move(frame));
  }

  void text(std::string_view s) {
    if (!error_.empty() || stack_.empty())
      return;
    Frame& top = stack_.back();
    // White space between elements is normal indentation and is dropped; other text here is an
    // error.
    if (isContainer(top.element) || top.element == Element::True || top.element == Element::False) {
      if (!trimmed(s).empty())
        fail("text where none belongs");
      return;
    }
    // expat may deliver one text in several calls, for instance around entities and line breaks,
    // so the pieces are joined.
    top.text.append(s);
  }

  void end() {
    // After an error the closing element may never have been pushed, so popping here could take
    // the wrong frame.
    if (!error_.empty() || stack_.empty())
      return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    std::optional<Value> value;
    switch (frame.element) {
      case Element::Plist:
        // attach() has already stored the value as the root, so only its presence is checked.
        if (!frame.filled)
          return fail("an empty <plist>");
        return;
      case Element::Key:
        // start() lets a key in only under a dict, so a parent frame exists here. The text is used
        // as written, with its white space.
        stack_.back().key = std::move(frame.text);
        return;
      case Element::Dict:
        if (frame.key)
          return fail("a key without value");
        value = std::move(frame.container);
        break;
      case Element::Array:
        value = std::move(frame.container);
        break;
      case Element::String:
        value = Value(std::move(frame.text));
        break;
      case Element::Integer:
        value = integerValue(frame.text);
        break;
      case Element::Real:
        value = realValue(frame.text);
        break;
      case Element::True:
        value = Value(true);
        break;
      case Element::False:
        value = Value(false);
        break;
      case Element::Data:
        value = dataValue(frame.text);
        break;
      case Element::Date:
        value = dateValue(frame.text);
        break;
    }
    // Stays empty only when the text of an integer, real, data or date element could not be
    // converted.
    if (!value)
      return fail("unreadable <" + elementName(frame.element) + "> value");
    attach(std::move(*value));
  }

  void attach(Value value) {
    // A value element that stands alone, without <plist>, becomes the root itself.
    if (stack_.empty()) {
      root_ = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    switch (parent.element) {
      case Element::Plist:
        root_ = std::move(value);
        parent.filled = true;
        break;
      case Element::Dict:
        // start() made sure that a key is waiting. Resetting it afterwards makes a key due again.
        parent.container.set(*parent.key, std::move(value));
        parent.key.reset();
        break;
      default:
        // Only an array is left here, as start() refuses children of scalar elements.
        parent.container.push(std::move(value));
        break;
    }
  }

  // Names the kinds whose conversion can fail; the others do not reach the error message.
  static std::string elementName(Element e) {
    switch (e) {
      case Element::Integer:
        return "integer";
      case Element::Real:
        return "real";
      case Element::Data:
        return "data";
      case Element::Date:
        return "date";
      default:
        return "value";
    }
  }

  XML_Parser parser_;
  std::vector<Frame> stack_;
  std::optional<Value> root_;
  std::string error_;
};

Error readError(const std::string& description) {
  return Error::withDescription(kCocoaErrorDomain, kReadCorruptError,
                                "The property list could not be read: " + description + ".");
}

}  // namespace

Result<Value> PropertyList::parse(std::string_view xml) {
  // XML_Parse takes the length as an int, so a longer text could not be passed in one call.
  if (xml.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return readError("too large");
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser)
    return readError("no parser");
  Reader reader(parser);
  // The handlers get this address back as their first argument, so the reader must live until
  // XML_Parse returns.
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, &Reader::onStart, &Reader::onEnd);
  XML_SetCharacterDataHandler(parser, &Reader::onText);
  XML_SetEntityDeclHandler(parser, &Reader::onEntityDecl);
  // XML_TRUE marks this as the last piece, so a document with elements left open is an error.
  const XML_Status status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  // The reader's message goes first: after fail() the status is an error as well, but expat's text
  // would only say that parsing was aborted.
  std::string problem = reader.error();
  if (problem.empty() && status != XML_STATUS_OK) {
    problem = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(parser));
  }
  // Freed only now, because the error code and the line number are read from the parser.
  XML_ParserFree(parser);
  if (!problem.empty())
    return readError(problem);
  if (!reader.hasRoot())
    return readError("no value");
  return reader.takeRoot();
}

Result<Value> PropertyList::readFile(const std::string& path) {
  std::error_code ec;
  const auto bytes = FileManager::read(path, &ec);
  if (!bytes) {
    const bool missing = ec == std::errc::no_such_file_or_directory;
    return Error::withDescription(
        kCocoaErrorDomain, missing ? 260 : 256,
        missing ? "The file does not exist." : "The file could not be read.");
  }
  return parse(std::string_view(bytes->data(), bytes->size()));
}

}  // namespace ns
