#include "platform/uikit/Responder.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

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
}

bool Responder::becomeFirstResponder() {
  if (current_ == this)
    return true;
  if (!canBecomeFirstResponder())
    return false;
  if (current_ && !current_->resignFirstResponder())
    return false;
  current_ = this;
  return true;
}

bool Responder::resignFirstResponder() {
  if (current_ != this)
    return true;
  if (!canResignFirstResponder())
    return false;
  current_ = nullptr;
  return true;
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
