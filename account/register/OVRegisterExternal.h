#pragma once
// The registration pages' script bridge, installed as the global "external".
// It carries calls only: each method goes to the delegate's method of the
// same name; getInitParams is answered on the calling thread, the others
// reach the delegate on the main thread (posted there from any other
// thread). Nothing happens once the delegate is gone.

#include <memory>
#include <optional>
#include <string>

namespace js {
class Context;
}

// What a page may call. Methods the delegate leaves alone do nothing.
class OVRegisterExternalProtocol {
 public:
  virtual ~OVRegisterExternalProtocol() = default;
  virtual void jumpToCustomService(const std::string& /*param*/) {}
  // The JSON text of the page's initial parameters; nullopt: no answer.
  virtual std::optional<std::string> getInitParams() { return std::nullopt; }
  virtual void getParameterFromCustomService(const std::string& /*a*/,
                                             const std::string& /*b*/,
                                             const std::string& /*c*/) {}
  virtual void isCanShowDialog(const std::string& /*flag*/) {}
  virtual void exitFromService(const std::string& /*param*/) {}
};

class OVRegisterExternal : public OVRegisterExternalProtocol,
                           public std::enable_shared_from_this<OVRegisterExternal> {
 public:
  std::weak_ptr<OVRegisterExternalProtocol> delegate;

  void jumpToCustomService(const std::string& param) override;
  std::optional<std::string> getInitParams() override;
  void getParameterFromCustomService(const std::string& a,
                                     const std::string& b,
                                     const std::string& c) override;
  void isCanShowDialog(const std::string& flag) override;
  void exitFromService(const std::string& param) override;

  // Exports this bridge as the global "external" of `context`. The context
  // holds the bridge weakly: calls after the bridge is gone do nothing.
  void installIn(js::Context& context);

 private:
  template <class Call>
  void forward(Call call);
};
