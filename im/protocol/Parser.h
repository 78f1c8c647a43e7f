#pragma once
// Cuts the received byte stream into frames, decompresses their payloads and
// hands each decoded command to a CommandHandler, in arrival order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon::protocol {

class CommandHandler;
class CompressionBase;
class LogSink;

class Parser {
 public:
  // Largest frame accepted (the length after the 4-byte header). A longer
  // announced length is an unusable frame: the handler's handleError() runs
  // and the buffered bytes are dropped.
  static constexpr uint32_t kMaxFrameLength = 16u * 1024 * 1024;

  Parser(CommandHandler* handler, LogSink* logSink);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Appends the bytes and processes every complete frame now buffered. Runs on
  // one thread at a time; a handler may call reset() from inside.
  void feed(std::string_view bytes, CompressionBase* compressor);
  // Drops buffered bytes, such as the half frame of a broken connection.
  void reset();
  // Whether the buffer starts with a complete frame.
  bool isEnough();
  size_t bufferedSize() const { return buffer_.size(); }

 private:
  // Decodes one frame's bytes after its header and dispatches the command.
  void processOne(std::string_view bytes, CompressionBase* compressor);
  // Logs that `available` bytes of a frame of `length` are here.
  void logShort(size_t available, uint32_t length);
  // Reports a frame announced longer than kMaxFrameLength and drops the stream.
  void overlong(uint32_t length);

  CommandHandler* handler_;
  LogSink* logSink_;
  std::string buffer_;       // the start of a frame that is not complete yet
  uint64_t generation_ = 0;  // bumped by reset()
};

}  // namespace quillon::protocol
