/*
 * Turns texts, pictures, recordings, clips and places into messages. Each public maker creates its
 * kind of body and passes it to build, which adds sender, receiver and ext; a null body comes out
 * as a null message, so callers have to check the result. Texts first go through convertToCodes,
 * which relies on a table built once and ordered by emoji length.
 */
#include "chat/kit/QuilMessageBuilder.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "chat/kit/QuilEmoji.h"
#include "im/client/QXClient.h"
#include "im/client/QXImageMessageBody.h"
#include "im/client/QXLocationMessageBody.h"
#include "im/client/QXMessage.h"
#include "im/client/QXTextMessageBody.h"
#include "im/client/QXVideoMessageBody.h"
#include "im/client/QXVoiceMessageBody.h"
#include "platform/uikit/Image.h"

namespace {

// Emoji to bracket code: the faces of the emoji panel, plus the kit's
// emoticons that have no face image. Longest emoji first, so an emoji with
// its variation selector wins over a shorter one it starts with.
const std::vector<std::pair<std::string, std::string>>& emojiCodes() {
  // Filled on the first call and kept for the life of the process; initialisation of a
  // function-local static is thread-safe, and later calls only read it.
  static const auto kTable = [] {
    std::vector<std::pair<std::string, std::string>> table = {{"😃", "[:D]"}};
    for (const auto& face : QuilEmoji::faces()) table.emplace_back(face.emoji, face.code);
    // Size here is the UTF-8 byte count. The sort is stable, so entries of equal length keep their
    // order, and if an emoji were listed twice the earlier entry, starting with the one added by
    // hand, would win.
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return table;
  }();
  return kTable;
}

std::shared_ptr<QXMessage> build(std::shared_ptr<QXMessageBody> body,
                                 const std::string& to,
                                 const ns::Value& ext) {
  if (!body) return nullptr;
  return QXMessage::initWithConversationID(to, QXClient::sharedClient().currentUsername(), to,
                                           std::move(body), ext);
}

}  // namespace

// Scans the bytes once from left to right, trying the whole table at each position. In "a😃b" the
// "a" is copied, the four bytes at 1 match and add "[:D]", and the scan goes on at 5 with "b".
// Codes already written are not scanned again. Table emoji must not be empty, since a match moves
// on by the emoji's size.
std::string QuilMessageBuilder::convertToCodes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    bool matched = false;
    for (const auto& [emoji, code] : emojiCodes()) {
      if (text.compare(at, emoji.size(), emoji) == 0) {
        out += code;
        at += emoji.size();
        matched = true;
        break;
      }
    }
    // Copying a single byte is enough: the other bytes of a multi-byte character follow in the
    // next rounds, and a valid UTF-8 emoji cannot match from the middle of a character.
    if (!matched) out += text[at++];
  }
  return out;
}

std::shared_ptr<QXMessage> QuilMessageBuilder::textMessage(const std::string& text,
                                                           const std::string& to,
                                                           const ns::Value& ext) {
  return build(QXTextMessageBody::initWithText(convertToCodes(text)), to, ext);
}

std::shared_ptr<QXMessage> QuilMessageBuilder::imageMessageWithData(const ns::Data& data,
                                                                    const std::string& to,
                                                                    const ns::Value& ext) {
  return build(QXImageMessageBody::initWithData(data, kImageDisplayName), to, ext);
}

std::shared_ptr<QXMessage> QuilMessageBuilder::imageMessage(const ui::Image& image,
                                                            const std::string& to,
                                                            const ns::Value& ext) {
  const auto data = image.jpegData(kImageJpegQuality);
  // A failed encoding stops here, before the result is dereferenced.
  if (!data) return nullptr;
  return imageMessageWithData(*data, to, ext);
}

std::shared_ptr<QXMessage> QuilMessageBuilder::voiceMessage(const std::string& localPath,
                                                            double duration,
                                                            const std::string& to,
                                                            const ns::Value& ext) {
  auto body = QXVoiceMessageBody::initWithLocalPath(localPath, kVoiceDisplayName);
  if (body) {
    // The cast below is undefined for NaN or for values outside int32_t, so both are dealt with
    // first. NaN and infinity become 0, -3 becomes 0, 3.9 stays and is cut to 3, and anything
    // above 2147483647 is held at that limit.
    const double seconds = std::isfinite(duration) ? std::clamp(duration, 0.0, 2147483647.0) : 0.0;
    body->setDuration(static_cast<int32_t>(seconds));
  }
  // A body that could not be made skips the duration and becomes a null message in build.
  return build(std::move(body), to, ext);
}

std::shared_ptr<QXMessage> QuilMessageBuilder::videoMessage(const std::string& localPath,
                                                            const std::string& to,
                                                            const ns::Value& ext) {
  return build(QXVideoMessageBody::initWithLocalPath(localPath, kVideoDisplayName), to, ext);
}

std::shared_ptr<QXMessage> QuilMessageBuilder::locationMessage(double latitude,
                                                               double longitude,
                                                               const std::string& address,
                                                               const std::string& to,
                                                               const ns::Value& ext) {
  return build(QXLocationMessageBody::initWithLatitude(latitude, longitude, address), to, ext);
}
