/*
 * Forwards calls from shared screens to functions that features install at run time, all held in
 * one process-wide table. A setter fills a slot, and the matching call looks that slot up anew
 * each time, so installing or resetting takes effect from the next call. When a slot is empty, the
 * call uses stored user data, analytics or the error stream, or else does nothing or returns null.
 */
#include "app/FrameLinks.h"

#include <iostream>

#include "app/LockedTable.h"
#include "app/TUserModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/Analytics.h"

namespace {

struct Links {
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

// Built on first use, so a setter may run even during static initialisation. Leaving it
// undestroyed keeps it usable by code that runs while the process exits.
LockedTable<Links>& links() {
  static LockedTable<Links>& l = *new LockedTable<Links>();  // never destroyed
  return l;
}

ns::Value students() {
  return TUserModel::sharedUser()->userInfo()["students"];
}

}  // namespace

void FrameLinks::setEvent(Event f) {
  links().set(&Links::event, std::move(f));
}
void FrameLinks::setLoginStatus(LoginStatus f) {
  links().set(&Links::loginStatus, std::move(f));
}
void FrameLinks::setCurrentChild(CurrentChild f) {
  links().set(&Links::currentChild, std::move(f));
}
void FrameLinks::setMakeHasClazzScreen(MakeScreen f) {
  links().set(&Links::hasClazz, std::move(f));
}
void FrameLinks::setMakeInnerLoginScreen(MakeScreen f) {
  links().set(&Links::innerLogin, std::move(f));
}
void FrameLinks::setMakeCustomerServiceScreen(MakeScreen f) {
  links().set(&Links::customerService, std::move(f));
}
void FrameLinks::setOpenWebPage(OpenWebPage f) {
  links().set(&Links::openWebPage, std::move(f));
}
void FrameLinks::setPopMessageStore(FetchPopMessage fetch,
                                    SavePopMessage save,
                                    ClearPopMessages clear) {
  links().set(&Links::fetchPop, std::move(fetch));
  links().set(&Links::savePop, std::move(save));
  links().set(&Links::clearPop, std::move(clear));
}
void FrameLinks::setConsole(Console f) {
  links().set(&Links::console, std::move(f));
}

// An installed entry replaces the analytics client instead of adding to it; the early return keeps
// one event from being reported twice.
void FrameLinks::event(const std::string& module, const std::string& op, const ns::Value& extra) {
  if (auto f = links().get(&Links::event)) {
    f(module, op, extra);
    return;
  }
  svc::Analytics::shared().event(module, op);
}

// For the fallback, user info that is empty or no dictionary gives 2. Filled info gives 0 with a
// non-empty "students" array, and 1 when that array is empty or absent.
uint64_t FrameLinks::loginStatus() {
  if (auto f = links().get(&Links::loginStatus))
    return f();
  ns::Value info = TUserModel::sharedUser()->userInfo();
  if (!info.isDictionary() || info.count() == 0)
    return 2;
  ns::Value list = info["students"];
  return list.isArray() && list.count() > 0 ? 0 : 1;
}

ns::Value FrameLinks::currentChild() {
  if (auto f = links().get(&Links::currentChild))
    return f();
  // The stored choice wins over the list order; an empty stored dictionary counts as no choice.
  ns::Value stored = ns::UserDefaults::standard()->dictionaryForKey("kSelectedChild");
  if (stored.isDictionary() && stored.count() > 0)
    return stored;
  ns::Value list = students();
  if (list.isArray() && list.at(0).isDictionary())
    return list.at(0);
  return {};
}

// The builder type needs a text, so an empty one is passed. Callers must check for null, as with
// the other two screen makers.
std::shared_ptr<ui::ViewController> FrameLinks::makeHasClazzScreen() {
  auto f = links().get(&Links::hasClazz);
  return f ? f("") : nullptr;
}

std::shared_ptr<ui::ViewController> FrameLinks::makeInnerLoginScreen(const std::string& subTitle) {
  auto f = links().get(&Links::innerLogin);
  return f ? f(subTitle) : nullptr;
}

std::shared_ptr<ui::ViewController> FrameLinks::makeCustomerServiceScreen(const std::string& para) {
  auto f = links().get(&Links::customerService);
  return f ? f(para) : nullptr;
}

void FrameLinks::openWebPage(const ns::Value& page,
                             const std::shared_ptr<ui::NavigationController>& nav) {
  if (auto f = links().get(&Links::openWebPage))
    f(page, nav);
}

// With no store installed, done is dropped without being called, so a caller must not wait for it.
void FrameLinks::fetchPopMessage(std::function<void(const ns::Value&)> done) {
  if (auto f = links().get(&Links::fetchPop))
    f(std::move(done));
}

void FrameLinks::savePopMessage(const ns::Value& message) {
  if (auto f = links().get(&Links::savePop))
    f(message);
}

void FrameLinks::clearPopMessages() {
  if (auto f = links().get(&Links::clearPop))
    f();
}

void FrameLinks::console(const std::string& line) {
  if (auto f = links().get(&Links::console)) {
    f(line);
    return;
  }
  std::clog << line << '\n';
}

void FrameLinks::reset() {
  links().reset();
}
