/*
 * Builds the order requests for the app API and turns a successful prepay reply into a WeChat
 * payment request. Both request kinds go through orderRequest, which chooses path and parameters.
 * A payment then runs from getOrderInfoByOrderDic through startWeinxinPay to payRequestFrom, while
 * checkPayResult stands apart and reports through its completion. Each request opens the loading
 * HUD, and both of its outcomes close it.
 */
#include "web/PayOrder.h"

#include "app/AppConfig.h"
#include "app/GlobalUtils.h"
#include "app/TNetWorkManager.h"
#include "kit/Additions/DictionaryAdditions.h"

namespace {

// A reply or order value read null-safe as text ("" when missing, null or
// not a text or number; an order of nil reads as the empty order).
std::string textOf(const ns::Value& dict, std::string_view key) {
  return ov::dict::stringValueForKey(dict, key, "");
}

bool legal(const std::string& text) {
  return GlobalUtils::isLegalString(ns::Value(text));
}

// Closes the loading HUD, then shows `message` when it is a legal text, else
// `fallback`.
void failWithToast(const std::string& message, const char* fallback) {
  GlobalUtils::dismiss();
  GlobalUtils::showMessage(legal(message) ? message : fallback);
}

// The order's URL (plain or product path) with "oid" and, for a product
// order, "orderProductType".
PayOrder::OrderRequest orderRequest(const ns::Value& orderDic,
                                    const char* plainPath,
                                    const char* productPath) {
  const std::string orderId = textOf(orderDic, "orderId");
  const std::string orderType = textOf(orderDic, "orderType");
  PayOrder::OrderRequest request;
  // "oid" is sent even when the order id is empty; the order type decides only the path and the
  // extra parameter.
  request.params = ns::Value::dict({{"oid", orderId}});
  if (orderType.empty() || orderType == "undefined") {
    request.url = AppConfig::apiUrl(plainPath);
  } else {
    request.url = AppConfig::apiUrl(productPath);
    request.params.set("orderProductType", orderType);
  }
  return request;
}

}  // namespace

PayOrder::OrderRequest PayOrder::prepayRequest(const ns::Value& orderDic) {
  OrderRequest request = orderRequest(orderDic, kPrepayPath, kProductPrepayPath);
  // Only the prepay request carries the address; the order-tail request stays as orderRequest made
  // it.
  request.params.set("ip", GlobalUtils::getIPAddress().value_or(kFallbackIp));
  return request;
}

PayOrder::OrderRequest PayOrder::orderTailRequest(const ns::Value& orderDic) {
  return orderRequest(orderDic, kOrderTailPath, kProductOrderTailPath);
}

void PayOrder::getOrderInfoByOrderDic(const ns::Value& orderDic) {
  OrderRequest request = prepayRequest(orderDic);
  GlobalUtils::showWithStatusUpLoad(kLoadingText);
  // The success block needs this object for startWeinxinPay, so it holds a strong reference. The
  // failure block uses only constants and free functions.
  auto self = shared_from_this();
  TNetWorkManager::sharedClient()->httpPostRequset(
      request.url, request.params,
      [self](const ns::Value& reply) {
        GlobalUtils::dismiss();
        if (textOf(reply, "result_code") == "SUCCESS") {
          self->startWeinxinPay(reply);
          return;
        }
        // The server's own explanation is shown only when it is a legal text; this branch has no
        // fallback text, unlike a failed request.
        const std::string why = textOf(reply, "err_code_des");
        if (legal(why))
          GlobalUtils::showMessage(why);
      },
      [](const std::string& message) { failWithToast(message, kPrepayFailedText); });
}

svc::PayReq PayOrder::payRequestFrom(const ns::Value& signMap) {
  auto text = [&](std::string_view key) { return ov::dict::stringValueForKey(signMap, key, ""); };
  svc::PayReq req;
  req.partnerId = text("partnerid");
  req.prepayId = text("prepayid");
  req.nonceStr = text("noncestr");
  // The cast keeps an unsigned 32-bit value: 1700000000 is below 4294967296 and passes unchanged.
  req.timeStamp = static_cast<uint32_t>(signMap["timestamp"].intValue());
  req.package = text("package");
  req.sign = text("sign");
  return req;
}

void PayOrder::startWeinxinPay(const ns::Value& reply) {
  auto& wechat = svc::WeChatApi::shared();
  // Installation is tested before API support, so that a device without WeChat gets the message to
  // install it, not the one to upgrade.
  if (!wechat.isAppInstalled()) {
    GlobalUtils::showMessage(kNoWeChatText);
    return;
  }
  if (!wechat.isApiSupported()) {
    GlobalUtils::showMessage(kOldWeChatText);
    return;
  }
  wechat.sendReq(payRequestFrom(reply["signMap"]));
}

void PayOrder::checkPayResult(const ns::Value& orderDic, CheckCompletion sucess) {
  OrderRequest request = orderTailRequest(orderDic);
  GlobalUtils::showWithStatusUpLoad(kLoadingText);
  // Exactly one of the two blocks runs.
  auto done = std::make_shared<CheckCompletion>(std::move(sucess));
  // Both blocks share one completion, and neither captures this PayOrder. The caller can therefore
  // start the check on a temporary object and still get the answer.
  TNetWorkManager::sharedClient()->httpPostRequset(
      request.url, request.params,
      [done](const ns::Value& reply) {
        GlobalUtils::dismiss();
        const bool paid = ov::dict::objectForNULLKey(reply, "isPay").boolValue();
        // Calling an empty std::function throws, so a caller that passes no completion is skipped
        // here and in the failure block.
        if (*done)
          (*done)(reply, paid ? kPaid : kUnpaid);
      },
      [done](const std::string& message) {
        // The HUD is closed and the toast requested before the completion runs, so a completion
        // that changes the screen comes last.
        failWithToast(message, kCheckFailedText);
        if (*done)
          (*done)(ns::Value(), kCheckFailed);
      });
}
