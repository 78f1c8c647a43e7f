#include "im/protocol/Parser.h"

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

Parser::Parser(CommandHandler* handler, LogSink* logSink) : handler_(handler), logSink_(logSink) {}

void Parser::reset() {
  buffer_.clear();
  offset_ = 0;
  ++generation_;
}

bool Parser::isEnough() {
  const size_t available = buffer_.size() - offset_;
  if (available < MSync::kHeaderSize)
    return false;
  const uint32_t length = MSync::readLength(buffer_.data() + offset_);
  if (available - MSync::kHeaderSize >= length)
    return true;
  if (logSink_ != nullptr && logSink_->wants(LogSink::kNormal, LogSink::kAreaClient)) {
    logSink_->log(LogSink::kNormal, LogSink::kAreaClient,
                  "Parser::isEnough() current length: " + std::to_string(available) +
                      " expect lenght: " + std::to_string(length));
  }
  return false;
}

void Parser::feed(std::string_view bytes, CompressionBase* compressor) {
  buffer_.append(bytes.data(), bytes.size());
  while (bufferedSize() >= MSync::kHeaderSize) {
    const uint32_t length = MSync::readLength(buffer_.data() + offset_);
    if (length > kMaxFrameLength) {
      // Cannot be skipped without buffering it whole: give up on the stream.
      if (logSink_ != nullptr) {
        logSink_->log(LogSink::kError, LogSink::kAreaClient,
                      "Parser: frame length " + std::to_string(length) + " above the limit");
      }
      reset();
      if (handler_ != nullptr)
        handler_->handleError();
      return;
    }
    if (!isEnough())
      break;
    const uint64_t generation = generation_;
    processOne(length, compressor);
    if (generation != generation_)
      return;  // reset() from inside a handler: the rest belongs to a dead stream
    offset_ += MSync::kHeaderSize + length;
  }
  // Compact once per feed, not once per frame.
  if (offset_ == buffer_.size()) {
    buffer_.clear();
    offset_ = 0;
  } else if (offset_ > 0) {
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
}

void Parser::processOne(uint32_t length, CompressionBase* compressor) {
  const MSync frame(std::string_view(buffer_.data() + offset_ + MSync::kHeaderSize, length));
  if (handler_ == nullptr)
    return;
  const int command = frame.command();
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
  const bool logging =
      logSink_ != nullptr && logSink_->wants(LogSink::kNormal, LogSink::kAreaClient);
  switch (command) {
    case MSync::kSync: {
      const SyncDL node(*body);
      if (logging)
        handler_->logReceived(frame.dump(node.toString()));
      handler_->handleSync(node);
      break;
    }
    case MSync::kUnread: {
      const UnreadDL node(*body);
      if (logging)
        handler_->logReceived(frame.dump(node.toString()));
      handler_->handleUnread(node);
      break;
    }
    case MSync::kNotice: {
      const Notice node(*body);
      if (logging)
        handler_->logReceived(frame.dump(node.toString()));
      handler_->handleNotice(node);
      break;
    }
    case MSync::kProvision: {
      const Provision node(*body);
      if (logging)
        handler_->logReceived(frame.dump(node.toString()));
      handler_->handleProvision(node);
      break;
    }
    default:
      break;
  }
}

}  // namespace quillon::protocol
