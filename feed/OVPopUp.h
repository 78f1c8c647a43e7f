#pragma once
// The store of the operation pop-up messages that the app frame's pop-up
// manager shows: it fetches the platform's messages for the signed-in
// parent, picks the first one that is due and not yet shown to this parent,
// fetches its picture into the image cache, and remembers per parent which
// messages were shown ("popupmsg" in the disk cache, kept until each one's
// end has passed). Class methods only; main thread, except the picture
// download, which runs on a background queue.
//
// A message is due when its "start" is not after now and its "end" is after
// now (milliseconds since 1970). Its picture is fetched with a time-out and
// TLS verification; a failure, a time-out or data that is no picture skips
// the message for this call without recording it, so it is offered again.

#include <functional>

#include "platform/foundation/Value.h"

class OVPopUp {
 public:
  static constexpr const char* kPath = "appmessage/loaduserpopupmessage.vpage";
  static constexpr const char* kStoreKey = "popupmsg";
  // Seconds without traffic before a picture download gives up.
  static constexpr double kPictureTimeout = 10;

  using Block = std::function<void(const ns::Value& message)>;

  // Fetches the messages and hands at most one to `block`.
  static void updataMsg(Block block);
  // Adds "user_id" to a copy of the message, fetches its picture, then calls
  // `popblock` with the copy (at once when it has no picture).
  static void downMsg(const ns::Value& item, Block popblock);
  // The message was already shown to the signed-in parent.
  static bool isContentItem(const ns::Value& item);
  // Drops the records whose end has passed.
  static void clearOldMsg();
  // Records the message as shown.
  static void saveShowData(const ns::Value& item);

  // Makes this the pop-up store the app frame's pop-up manager uses.
  static void installFrameLink();
};
