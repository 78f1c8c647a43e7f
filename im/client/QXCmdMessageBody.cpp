/*
 * Lets the app read and write the core's command body as plain texts and ns::Value. Each accessor
 * fetches the core body anew and works on it directly, so no second copy of the action or
 * parameters is kept here. Without a core body, reads come back empty and writes are ignored.
 */
#include "im/client/QXCmdMessageBody.h"

#include "im/client/QXStringUtil.h"
#include "im/storage/QXMessageBody.h"

using CoreCmd = quillon::QXCmdMessageBody;

QXCmdMessageBody::QXCmdMessageBody(std::shared_ptr<CoreCmd> coreBody)
    : QXMessageBody(std::move(coreBody)) {}

std::shared_ptr<QXCmdMessageBody> QXCmdMessageBody::initWithCoreBodyPtr(
    std::shared_ptr<CoreCmd> coreBody) {
  return std::make_shared<QXCmdMessageBody>(std::move(coreBody));
}

std::shared_ptr<QXCmdMessageBody> QXCmdMessageBody::initWithAction(const std::string& action) {
  return initWithCoreBodyPtr(std::make_shared<CoreCmd>(action));
}

std::shared_ptr<CoreCmd> QXCmdMessageBody::coreBody() const {
  return corePtr<CoreCmd>();
}

std::string QXCmdMessageBody::action() const {
  auto* body = core<CoreCmd>();
  return body ? QXStringUtil::stdToNSString(body->action()) : std::string();
}

void QXCmdMessageBody::setAction(const std::string& action) {
  if (auto* body = core<CoreCmd>())
    body->setAction(action);
}

ns::Value QXCmdMessageBody::params() const {
  auto* body = core<CoreCmd>();
  if (!body || body->params().empty())
    return {};
  // One dictionary per pair keeps order and repeated keys: (a, 1), (a, 2) gives [{a: 1}, {a: 2}],
  // where a single dictionary could hold a only once.
  ns::Value::Array list;
  list.reserve(body->params().size());
  for (const auto& [key, value] : body->params())
    list.push_back(
        ns::Value::dict({{QXStringUtil::stdToNSString(key), QXStringUtil::stdToNSString(value)}}));
  return ns::Value::array(std::move(list));
}

void QXCmdMessageBody::setParams(const ns::Value& params) {
  auto* body = core<CoreCmd>();
  if (!body)
    return;
  // The list is built whole, then set in one call: [{k: "v"}, {n: 5}] leaves just (k, v).
  CoreCmd::Params pairs;
  for (const ns::Value& item : params.items()) {
    for (const auto& [key, value] : item.entries()) {
      if (value.isString())
        pairs.emplace_back(key, value.string());
    }
  }
  body->setParams(pairs);
}
