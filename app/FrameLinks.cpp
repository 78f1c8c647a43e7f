#include "app/FrameLinks.h"

#include <iostream>
#include <mutex>

#include "app/TUserModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Analytics.h"

namespace {

struct Links {
  std::mutex mu;
  FrameLinks::Event event;
  FrameLinks::LoginStatus loginStatus;
  FrameLinks::CurrentChild currentChild;
  FrameLinks::MakeScreen hasClazz;
  FrameLinks::MakeScreen innerLogin;
  FrameLinks::MakeScreen customerService;
  FrameLinks::OpenWebPage openWebPage;
  FrameLinks::FetchPopMessage fetchPop;
  FrameLinks::SavePopMessage savePop;
  FrameLinks::ClearPopMessages clearPop;
  FrameLinks::Console console;
};

Links& links() {
  static Links l;
  return l;
}

// A copy of the entry, so it runs without the lock held.
template <class F>
F copyOf(F Links::*member) {
  auto& l = links();
  std::lock_guard lock(l.mu);
  return l.*member;
}

template <class F>
void install(F Links::*member, F f) {
  auto& l = links();
  std::lock_guard lock(l.mu);
  l.*member = std::move(f);
}

ns::Value students() {
  return TUserModel::sharedUser()->userInfo()["students"];
}

}  // namespace

void FrameLinks::setEvent(Event f) {
  install(&Links::event, std::move(f));
}
void FrameLinks::setLoginStatus(LoginStatus f) {
  install(&Links::loginStatus, std::move(f));
}
void FrameLinks::setCurrentChild(CurrentChild f) {
  install(&Links::currentChild, std::move(f));
}
void FrameLinks::setMakeHasClazzScreen(MakeScreen f) {
  install(&Links::hasClazz, std::move(f));
}
void FrameLinks::setMakeInnerLoginScreen(MakeScreen f) {
  install(&Links::innerLogin, std::move(f));
}
void FrameLinks::setMakeCustomerServiceScreen(MakeScreen f) {
  install(&Links::customerService, std::move(f));
}
void FrameLinks::setOpenWebPage(OpenWebPage f) {
  install(&Links::openWebPage, std::move(f));
}
void FrameLinks::setPopMessageStore(FetchPopMessage fetch,
                                    SavePopMessage save,
                                    ClearPopMessages clear) {
  install(&Links::fetchPop, std::move(fetch));
  install(&Links::savePop, std::move(save));
  install(&Links::clearPop, std::move(clear));
}
void FrameLinks::setConsole(Console f) {
  install(&Links::console, std::move(f));
}

void FrameLinks::event(const std::string& module, const std::string& op, const ns::Value& extra) {
  if (auto f = copyOf(&Links::event)) {
    f(module, op, extra);
    return;
  }
  svc::Analytics::shared().event(module, op);
}

uint64_t FrameLinks::loginStatus() {
  if (auto f = copyOf(&Links::loginStatus))
    return f();
  ns::Value info = TUserModel::sharedUser()->userInfo();
  if (!info.isDictionary() || info.count() == 0)
    return 2;
  ns::Value list = info["students"];
  return list.isArray() && list.count() > 0 ? 0 : 1;
}

ns::Value FrameLinks::currentChild() {
  if (auto f = copyOf(&Links::currentChild))
    return f();
  ns::Value stored = ns::UserDefaults::standard()->dictionaryForKey("kSelectedChild");
  if (stored.isDictionary() && stored.count() > 0)
    return stored;
  ns::Value list = students();
  if (list.isArray() && list.at(0).isDictionary())
    return list.at(0);
  return {};
}

std::shared_ptr<ui::ViewController> FrameLinks::makeHasClazzScreen() {
  auto f = copyOf(&Links::hasClazz);
  return f ? f("") : nullptr;
}

std::shared_ptr<ui::ViewController> FrameLinks::makeInnerLoginScreen(const std::string& subTitle) {
  auto f = copyOf(&Links::innerLogin);
  return f ? f(subTitle) : nullptr;
}

std::shared_ptr<ui::ViewController> FrameLinks::makeCustomerServiceScreen(const std::string& para) {
  auto f = copyOf(&Links::customerService);
  return f ? f(para) : nullptr;
}

void FrameLinks::openWebPage(const ns::Value& page,
                             const std::shared_ptr<ui::NavigationController>& nav) {
  if (auto f = copyOf(&Links::openWebPage))
    f(page, nav);
}

void FrameLinks::fetchPopMessage(std::function<void(const ns::Value&)> done) {
  if (auto f = copyOf(&Links::fetchPop))
    f(std::move(done));
}

void FrameLinks::savePopMessage(const ns::Value& message) {
  if (auto f = copyOf(&Links::savePop))
    f(message);
}

void FrameLinks::clearPopMessages() {
  if (auto f = copyOf(&Links::clearPop))
    f();
}

void FrameLinks::console(const std::string& line) {
  if (auto f = copyOf(&Links::console)) {
    f(line);
    return;
  }
  std::clog << line << '\n';
}

void FrameLinks::reset() {
  auto& l = links();
  std::lock_guard lock(l.mu);
  l.event = nullptr;
  l.loginStatus = nullptr;
  l.currentChild = nullptr;
  l.hasClazz = nullptr;
  l.innerLogin = nullptr;
  l.customerService = nullptr;
  l.openWebPage = nullptr;
  l.fetchPop = nullptr;
  l.savePop = nullptr;
  l.clearPop = nullptr;
  l.console = nullptr;
}
