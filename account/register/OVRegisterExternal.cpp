/*
 * Passes calls from a page's script to a weakly held delegate. installIn() exports one function
 * per protocol method; each locks the bridge, fills in absent arguments and calls the C++ method
 * of the same name. Those without a result go through forward(), which changes to the main thread
 * when needed, while getInitParams() asks the delegate directly because the script needs its
 * answer at once.
 */
#include "account/register/OVRegisterExternal.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/script/Context.h"

template <class Call>
void OVRegisterExternal::forward(Call call) {
  // The step may run after the caller has returned, so it owns a copy of the call with its
  // arguments and holds the bridge weakly. The delegate is looked up when the step runs, not when
  // it is posted.
  auto step = [weak = weak_from_this(), call]() {
    auto self = weak.lock();
    if (!self)
      return;
    if (auto target = self->delegate.lock())
      call(*target);
  };
  auto& main = dispatch::RunLoop::main();
  // On the main thread the delegate has finished before the script continues; from another thread
  // the call is queued and returns immediately.
  if (main.isMainThread())
    step();
  else
    main.post(step);
}

void OVRegisterExternal::jumpToCustomService(const std::string& param) {
  forward([param](OVRegisterExternalProtocol& d) { d.jumpToCustomService(param); });
}

std::optional<std::string> OVRegisterExternal::getInitParams() {
  if (auto target = delegate.lock())
    return target->getInitParams();
  return std::nullopt;
}

void OVRegisterExternal::getParameterFromCustomService(const std::string& a,
                                                       const std::string& b,
                                                       const std::string& c) {
  forward([a, b, c](OVRegisterExternalProtocol& d) { d.getParameterFromCustomService(a, b, c); });
}

void OVRegisterExternal::isCanShowDialog(const std::string& flag) {
  forward([flag](OVRegisterExternalProtocol& d) { d.isCanShowDialog(flag); });
}

void OVRegisterExternal::exitFromService(const std::string& param) {
  forward([param](OVRegisterExternalProtocol& d) { d.exitFromService(param); });
}

void OVRegisterExternal::installIn(js::Context& context) {
  // The bridge must already be owned by a shared_ptr; otherwise this reference is empty and the
  // exported functions do nothing.
  std::weak_ptr<OVRegisterExternal> weak = weak_from_this();
  // An absent argument becomes the text "undefined", as JavaScript itself would convert it.
  // Calling getParameterFromCustomService with just "x" therefore delivers "x", "undefined",
  // "undefined".
  auto arg = [](const js::Context::Args& args, size_t i) {
    return i < args.size() ? args[i] : std::string("undefined");
  };
  using Method = js::Context::Method;
  // The number after each function matches how many arguments it reads.
  context.setObject(
      "external",
      {{"jumpToCustomService", Method{[weak, arg](const js::Context::Args& a) -> std::optional<std::string> {
          if (auto self = weak.lock())
            self->jumpToCustomService(arg(a, 0));
          return std::nullopt;
        }, 1}},
       {"getInitParams", Method{[weak](const js::Context::Args&) -> std::optional<std::string> {
          if (auto self = weak.lock())
            return self->getInitParams();
          return std::nullopt;
        }, 0}},
       {"getParameterFromCustomService",
        Method{[weak, arg](const js::Context::Args& a) -> std::optional<std::string> {
          if (auto self = weak.lock())
            self->getParameterFromCustomService(arg(a, 0), arg(a, 1), arg(a, 2));
          return std::nullopt;
        }, 3}},
       {"isCanShowDialog", Method{[weak, arg](const js::Context::Args& a) -> std::optional<std::string> {
          if (auto self = weak.lock())
            self->isCanShowDialog(arg(a, 0));
          return std::nullopt;
        }, 1}},
       {"exitFromService", Method{[weak, arg](const js::Context::Args& a) -> std::optional<std::string> {
          if (auto self = weak.lock())
            self->exitFromService(arg(a, 0));
          return std::nullopt;
        }, 1}}});
}
