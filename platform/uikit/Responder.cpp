#include "platform/uikit/Responder.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace ui {

std::string Responder::className() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && dem) ? dem : mangled;
  std::free(dem);
  if (name.rfind("ui::", 0) == 0)
    name.erase(0, 4);
  return name;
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
