/*
 * Turns received bytes, however they are split, into decoded commands for the handler. feed()
 * first completes a frame left in buffer_ by an earlier call, then walks the whole frames directly
 * in the new bytes and keeps the unfinished tail for the next call. Each frame goes through
 * processOne(), which unpacks the payload, offers a dump if the log wants one and calls the
 * handler before returning. The handler may call reset() meanwhile; feed() notices this by
 * comparing generation_ and drops the bytes it still holds.
 */
#include "im/protocol/Parser.h"

#include <algorithm>
#include <memory>

#include "im/protocol/CommandHandler.h"
#include "im/protocol/CompressionBase.h"
#include "im/protocol/LogSink.h"
#include "im/protocol/MSync.h"
#include "im/protocol/Notice.h"
#include "im/protocol/Provision.h"
#include "im/protocol/SyncDL.h"
#include "im/protocol/UnreadDL.h"

namespace quillon::protocol {

namespace {

// The dump of the node that `body` decodes to, made later from a copy of
// the bytes.
template <class Node>
std::function<std::string()> laterTextOf(const std::string& body) {
  // Copies of the returned function share one string instead of copying the bytes again; the node
  // is decoded only when the function runs.
  auto bytes = std::make_shared<const std::string>(body);
  return [bytes] { return Node(*bytes).toString(); };
}

}  // namespace

Parser::Parser(CommandHandler* handler, LogSink* logSink) : handler_(handler), logSink_(logSink) {}

void Parser::reset() {
  buffer_.clear();
  // Tells a feed() further up the call stack that its remaining bytes are void.
  ++generation_;
}

bool Parser::isEnough() {
  const size_t available = buffer_.size();
  if (available < MSync::kHeaderSize)
    return false;
  const uint32_t length = MSync::readLength(buffer_.data());
  // The header is subtracted rather than added to length, so the comparison cannot overflow; the
  // size test above keeps it from going below zero.
  if (available - MSync::kHeaderSize >= length)
    return true;
  logShort(available, length);
  return false;
}

void Parser::logShort(size_t available, uint32_t length) {
  if (logSink_ != nullptr && logSink_->wants(LogSink::kNormal, LogSink::kAreaClient)) {
    logSink_->log(LogSink::kNormal, LogSink::kAreaClient,
                  "Parser::isEnough() current length: " + std::to_string(available) +
                      " expect lenght: " + std::to_string(length));
  }
}

void Parser::overlong(uint32_t length) {
  // Cannot be skipped without buffering it whole: give up on the stream.
  if (logSink_ != nullptr) {
    logSink_->log(LogSink::kError, LogSink::kAreaClient,
                  "Parser: frame length " + std::to_string(length) + " above the limit");
  }
  // The stream is dropped before the handler hears of it, so handleError() finds an empty buffer.
  reset();
  if (handler_ != nullptr)
    handler_->handleError();
}

void Parser::feed(std::string_view bytes, CompressionBase* compressor) {
  if (!buffer_.empty()) {
    // A frame begun in an earlier feed: complete it in the buffer, taking
    // only its own bytes from these.
    if (buffer_.size() < MSync::kHeaderSize) {
      // With 3 bytes buffered only 1 is taken, so the length can be read before any body bytes are
      // copied.
      const size_t take = std::min(MSync::kHeaderSize - buffer_.size(), bytes.size());
      buffer_.append(bytes.data(), take);
      bytes.remove_prefix(take);
      if (buffer_.size() < MSync::kHeaderSize)
        return;
    }
    const uint32_t length = MSync::readLength(buffer_.data());
    if (length > kMaxFrameLength) {
      overlong(length);
      return;
    }
    // The buffer never holds more than this one frame, so this cannot go below zero: length 10
    // with 6 bytes buffered leaves 4 + 10 - 6 = 8 missing.
    const size_t missing = MSync::kHeaderSize + length - buffer_.size();
    const size_t take = std::min(missing, bytes.size());
    buffer_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (take < missing) {
      logShort(buffer_.size(), length);
      return;
    }
    const uint64_t generation = generation_;
    processOne(std::string_view(buffer_).substr(MSync::kHeaderSize), compressor);
    if (generation != generation_)
      return;  // reset() from inside a handler: the rest belongs to a dead stream
    buffer_.clear();
  }
  // Whole frames are decoded where they lie; only a last partial frame is
  // copied into the buffer.
  while (bytes.size() >= MSync::kHeaderSize) {
    const uint32_t length = MSync::readLength(bytes.data());
    if (length > kMaxFrameLength) {
      overlong(length);
      return;
    }
    if (bytes.size() - MSync::kHeaderSize < length) {
      logShort(bytes.size(), length);
      break;
    }
    const uint64_t generation = generation_;
    processOne(bytes.substr(MSync::kHeaderSize, length), compressor);
    if (generation != generation_)
      return;
    bytes.remove_prefix(MSync::kHeaderSize + length);
  }
  // Appends nothing when the last frame ended exactly at the last byte.
  buffer_.append(bytes.data(), bytes.size());
}

void Parser::processOne(std::string_view bytes, CompressionBase* compressor) {
  const MSync frame(bytes);
  if (handler_ == nullptr)
    return;
  const int command = frame.command();
  // An unknown command costs only its own frame: unless the handler resets, feed() goes on with
  // the next one.
  if (command < MSync::kSync || command > MSync::kProvision) {
    handler_->handleError();
    return;
  }
  std::string inflated;
  const std::string* body = &frame.payload();
  if (frame.compressAlgorithm() >= 1) {
    if (compressor == nullptr || !compressor->uncompress(frame.payload(), inflated)) {
      handler_->handleError();
      return;
    }
    body = &inflated;
  }
  // Asked once per frame, so that the body is copied for a later dump only when the log wants it.
  const bool logging =
      logSink_ != nullptr && logSink_->wants(LogSink::kNormal, LogSink::kAreaClient);
  switch (command) {
    case MSync::kSync: {
      const SyncDL node(*body);
      if (logging)
        handler_->logReceivedLater(frame.laterDump(laterTextOf<SyncDL>(*body)));
      handler_->handleSync(node);
      break;
    }
    case MSync::kUnread: {
      const UnreadDL node(*body);
      if (logging)
        handler_->logReceivedLater(frame.laterDump(laterTextOf<UnreadDL>(*body)));
      handler_->handleUnread(node);
      break;
    }
    case MSync::kNotice: {
      const Notice node(*body);
      if (logging)
        handler_->logReceivedLater(frame.laterDump(laterTextOf<Notice>(*body)));
      handler_->handleNotice(node);
      break;
    }
    case MSync::kProvision: {
      const Provision node(*body);
      if (logging)
        handler_->logReceivedLater(frame.laterDump(laterTextOf<Provision>(*body)));
      handler_->handleProvision(node);
      break;
    }
    default:
      break;
  }
}

}  // namespace quillon::protocol
