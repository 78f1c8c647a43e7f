#include "platform/uikit/Responder.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "platform/uikit/Keyboard.h"

namespace ui {

std::string Responder::className() const {
  // Demangling allocates and parses the name: each class's is worked out once
  // (a screen dump asks every view).
  static auto* mu = new std::mutex();                                            // never destroyed
  static auto* names = new std::unordered_map<std::type_index, std::string>();  // never destroyed
  const std::type_index type(typeid(*this));
  std::lock_guard<std::mutex> lock(*mu);
  auto known = names->find(type);
  if (known != names->end())
    return known->second;
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && dem) ? dem : mangled;
  std::free(dem);
  if (name.rfind("ui::", 0) == 0)
    name.erase(0, 4);
  return names->emplace(type, std::move(name)).first->second;
}

Responder::~Responder() {
  if (current_ == this)
    current_ = nullptr;
  if (pending_ == this)
    pending_ = nullptr;
}

Responder::FirstResponderChange::~FirstResponderChange() {
  if (--depth_ == 0)
    Keyboard::followFirstResponder();
}

void Responder::setCurrentFirstResponder(Responder* r) {
  FirstResponderChange change;
  current_ = r;
}

bool Responder::becomeFirstResponder() {
  if (current_ == this)
    return true;
  if (!canBecomeFirstResponder())
    return false;
  FirstResponderChange change;
  if (current_ && !current_->resignFirstResponder())
    return false;
  current_ = this;
  pending_ = nullptr;  // an earlier request made outside a window is void now
  return true;
}

bool Responder::resignFirstResponder() {
  if (pending_ == this)
    pending_ = nullptr;
  if (current_ != this)
    return true;
  if (!canResignFirstResponder())
    return false;
  FirstResponderChange change;
  current_ = nullptr;
  return true;
}

namespace {

// The function an object's virtual table holds for a virtual member of
// Responder. Under the Itanium C++ ABI (GCC and Clang on Linux) a pointer to
// a virtual member function holds 1 + the byte offset of its entry in the
// table, and a polymorphic object starts with its table's address.
template <class Member>
const void* tableEntry(const Responder& r, Member member) {
#if defined(__GXX_ABI_VERSION)
  struct Representation {
    uintptr_t ptr;
    ptrdiff_t adj;
  };
  static_assert(sizeof(Member) == sizeof(Representation));
  Representation rep;
  std::memcpy(&rep, &member, sizeof rep);
  if ((rep.ptr & 1) == 0)
    return nullptr;
  const char* table;
  std::memcpy(&table, static_cast<const void*>(&r), sizeof table);
  const void* entry;
  std::memcpy(&entry, table + (rep.ptr - 1), sizeof entry);
  return entry;
#else
  (void)r;
  (void)member;
  return nullptr;
#endif
}

}  // namespace

bool Responder::handlesTouches() const {
  // Responder's own handlers, as a plain responder's table holds them.
  static const Responder* plain = new Responder();  // never destroyed
  for (auto member : {&Responder::touchesBegan, &Responder::touchesEnded}) {
    if (tableEntry(*this, member) != tableEntry(*plain, member))
      return true;
  }
  return false;
}

// Touches travel up the responder chain unless a responder handles them.
void Responder::touchesBegan(const std::vector<Touch>& t) {
  if (auto* n = nextResponder())
    n->touchesBegan(t);
}
void Responder::touchesMoved(const std::vector<Touch>& t) {
  if (auto* n = nextResponder())
    n->touchesMoved(t);
}
void Responder::touchesEnded(const std::vector<Touch>& t) {
  if (auto* n = nextResponder())
    n->touchesEnded(t);
}
void Responder::touchesCancelled(const std::vector<Touch>& t) {
  if (auto* n = nextResponder())
    n->touchesCancelled(t);
}

}  // namespace ui
