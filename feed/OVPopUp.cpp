/*
 * Offers the signed-in parent one pop-up message at a time and keeps a record of those shown. The
 * path runs from updataMsg, which filters the reply, through downMsg, which stamps the user id and
 * gets the picture, to the caller's block. Nothing is recorded on that path: the receiver of the
 * message has to call saveShowData itself. The disk-cache list under kStoreKey is the only state,
 * and it is read afresh on each use.
 */
#include "feed/OVPopUp.h"

#include <string>

#include "app/AppConfig.h"
#include "app/FrameLinks.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "kit/OVDiskCache.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/HttpSession.h"
#include "platform/services/ImageCache.h"

namespace {

// Now in milliseconds since 1970, with fractions.
double nowMillis() {
  return dispatch::Clock::wallSeconds() * 1000;
}

// "%@" of the signed-in parent's id.
std::string currentUserText() {
  // Without an id the text "(null)" stands in, so records written and looked up in that state
  // still match each other.
  return TUserModel::sharedUser()->userId().value_or("(null)");
}

ns::Value storedList() {
  ns::Value list = OVDiskCache::sharedCache().objectForKey(ns::Value(OVPopUp::kStoreKey));
  // Anything stored that is not an array counts as nothing stored, so callers only need to test
  // for nil.
  return list.isArray() ? list : ns::Value();
}

// The window includes its start and excludes its end: with start 1000 and end 2000 a message is
// due at 1000 and at 1999, but no longer at 2000.
bool due(const ns::Value& item) {
  return static_cast<double>(item["start"].longLongValue()) <= nowMillis() &&
         static_cast<double>(item["end"].longLongValue()) > nowMillis();
}

}  // namespace

void OVPopUp::updataMsg(Block block) {
  TNetWorkManager::sharedClient()->httpGetRequset(
      AppConfig::apiUrl(kPath), ns::Value(),
      [block](const ns::Value& reply) {
        const ns::Value& list = reply["messageList"];
        if (!list.isArray())
          return;
        for (const auto& item : list.items()) {
          if (!item.isDictionary() || isContentItem(item) || !due(item))
            continue;
          downMsg(item, block);
          // The search ends at the first match even if its picture then fails; later messages are
          // not tried in this call.
          return;
        }
      },
      [](const std::string&) {});
}

void OVPopUp::downMsg(const ns::Value& item, Block popblock) {
  ns::Value message = item;
  // isContentItem looks for this key in the stored records, so the message to save is this copy
  // and not the raw item from the reply.
  message.set("user_id", currentUserText());
  const ns::Value& imgUrl = message["imgUrl"];
  if (!imgUrl.isString() || imgUrl.string().empty()) {
    if (popblock)
      popblock(message);
    return;
  }
  const std::string url = imgUrl.string();
  // The request below blocks its thread until it ends, so it must stay off the main queue.
  dispatch::Queue::global().async([url, message, popblock] {
    ns::HttpRequest request("GET", url);
    request.timeoutInterval = kPictureTimeout;
    ns::HttpResponse response = ns::HttpSession::shared().sendSynchronous(std::move(request));
    if (response.failed() || response.statusCode != 200)
      return;
    // Bytes that are no picture store nothing and show nothing. The check
    // decodes, so it runs here, off the main thread.
    if (!svc::ImageCache::shared().storeImageData(response.body, svc::ImageCache::keyForURL(url)))
      return;
    dispatch::Queue::main().async([message, popblock] {
      if (popblock)
        popblock(message);
    });
  });
}

// True only when one record matches both ids, compared as text. Another parent's record of the
// same message does not count.
bool OVPopUp::isContentItem(const ns::Value& item) {
  const ns::Value list = storedList();
  if (list.isNil())
    return false;
  const std::string user = currentUserText();
  const std::string id = item["id"].description();
  for (const auto& entry : list.items())
    if (entry["user_id"].description() == user && entry["id"].description() == id)
      return true;
  return false;
}

// Keeps a record while its end is still ahead, the same end test as in due(). A message with that
// end is no longer due once its record goes, so dropping the record does not bring it back.
void OVPopUp::clearOldMsg() {
  const ns::Value list = storedList();
  if (list.isNil())
    return;
  ns::Value kept = ns::Value::array();
  for (const auto& entry : list.items())
    if (static_cast<double>(entry["end"].longLongValue()) > nowMillis())
      kept.push(entry);
  OVDiskCache::sharedCache().setObject(kept, ns::Value(kStoreKey));
}

// Appends without looking for an earlier record of the same message; a duplicate is harmless to
// isContentItem, which stops at the first match, and leaves with clearOldMsg.
void OVPopUp::saveShowData(const ns::Value& item) {
  if (item.isNil())
    return;
  ns::Value list = storedList();
  if (list.isNil())
    list = ns::Value::array();
  list.push(item);
  OVDiskCache::sharedCache().setObject(list, ns::Value(kStoreKey));
}

void OVPopUp::installFrameLink() {
  FrameLinks::setPopMessageStore(
      [](std::function<void(const ns::Value&)> done) { updataMsg(std::move(done)); },
      [](const ns::Value& message) { saveShowData(message); }, [] { clearOldMsg(); });
}
