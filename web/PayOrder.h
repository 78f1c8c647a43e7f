#pragma once
// Pays an order of the platform through WeChat. A page asks for a payment
// with its order {"orderId", "orderType"}; PayOrder asks the app API for the
// order's WeChat prepay data, checks that WeChat is there and new enough, and
// hands WeChat the payment request signed by the server ("signMap"). WeChat
// answers the app later through its open URL (the app delegate). The
// order-tail check asks the app API whether the order is really paid.
//
// Order kind by "orderType": "" or "undefined" (a page that left the type
// out) is a plain order; any other text a product order, whose type travels
// as "orderProductType"; a missing order (nil) or type reads as empty, a
// plain order with an empty id. Every step runs on the main thread; the
// loading HUD is closed before any toast. PayOrder keeps no state: a pending
// request holds it until its completion has run, so callers need not keep
// it. It must be owned by a shared_ptr.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/services/WeChatApi.h"

class PayOrder : public std::enable_shared_from_this<PayOrder> {
 public:
  static constexpr const char* kPrepayPath = "parent/confirm/wechat.vpage";
  static constexpr const char* kProductPrepayPath = "parent/order/confirm/wechat.vpage";
  static constexpr const char* kOrderTailPath = "parent/orderTail.vpage";
  static constexpr const char* kProductOrderTailPath = "parent/order/orderTail.vpage";
  // Sent as "ip" when the device has no address on its Wi-Fi interface.
  static constexpr const char* kFallbackIp = "8.8.8.8";
  static constexpr const char* kLoadingText = "加载中...";
  static constexpr const char* kPrepayFailedText = "获取预付款信息失败";
  static constexpr const char* kCheckFailedText = "检测订单支付结果失败";
  static constexpr const char* kNoWeChatText = "您没有安装微信，请先安装微信客户端！";
  static constexpr const char* kOldWeChatText =
      "您的微信版本太低不支持OpenApi，请先升级微信客户端！";

  // Order-tail statuses.
  static constexpr int64_t kPaid = 0;
  static constexpr int64_t kUnpaid = 1;
  static constexpr int64_t kCheckFailed = -1;

  // The reply (nil after a failed check) and its status; once, main thread.
  using CheckCompletion = std::function<void(const ns::Value& reply, int64_t status)>;

  // Starts a payment: the prepay request, then startWeinxinPay on a reply
  // whose "result_code" is "SUCCESS"; failures end in a toast.
  void getOrderInfoByOrderDic(const ns::Value& orderDic);
  // Asks whether the order is paid: status 0 for "isPay" true, 1 for any
  // other reply, -1 (nil reply, after a toast) when the request fails.
  void checkPayResult(const ns::Value& orderDic, CheckCompletion sucess);
  // Hands WeChat the payment request built from the reply's "signMap", unless
  // WeChat is missing or does not support the open API (a toast instead).
  void startWeinxinPay(const ns::Value& reply);

  // The payment request of a "signMap": its texts (a number given for one
  // reads as its text) and the time stamp's 32-bit integer value, of a text
  // of digits or of a number. The app id stays empty: WeChat takes the one
  // registered at start-up.
  static svc::PayReq payRequestFrom(const ns::Value& signMap);

  // The request URL of an order (the plain or the product path under the
  // API base) and its parameters besides the client's common ones.
  struct OrderRequest {
    std::string url;
    ns::Value params;
  };
  static OrderRequest prepayRequest(const ns::Value& orderDic);
  static OrderRequest orderTailRequest(const ns::Value& orderDic);
};
