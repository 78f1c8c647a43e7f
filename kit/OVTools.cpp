/*
 * Finds the view controller on which to present a screen, and encrypts or decrypts data with a
 * text key. The two controller lookups start from the application's windows and can return null,
 * so callers must check. Both cipher calls shape their key through aesKey, which keeps them
 * matched.
 */
#include "kit/OVTools.h"

#include "platform/foundation/Crypto.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

std::shared_ptr<ui::ViewController> OVTools::topController() {
  auto& app = ui::Application::shared();
  auto window = app.keyWindow();
  if (!window || window->windowLevel() != ui::kWindowLevelNormal) {
    // When no window is at the normal level, the loop changes nothing and the key window found
    // above stays in use.
    for (auto& w : app.windows()) {
      if (w->windowLevel() == ui::kWindowLevelNormal) {
        window = w;
        break;
      }
    }
  }
  if (!window || window->subviews().empty())
    return nullptr;
  auto front = window->subviews().front();
  // A controller's own view has that controller as its next responder, which is how the front view
  // leads to it.
  if (auto* vc = dynamic_cast<ui::ViewController*>(front->nextResponder()))
    return vc->weak_from_this().lock();
  return window->rootViewController();
}

std::shared_ptr<ui::ViewController> OVTools::getPresentedViewController() {
  auto window = ui::Application::shared().keyWindow();
  if (!window)
    return nullptr;
  auto root = window->rootViewController();
  if (root && root->presentedViewController())
    return root->presentedViewController();
  return root;
}

namespace {
ns::Data aesKey(const std::string& key) {
  // Starts as 32 zero bytes and overwrites the front: a 5-byte key leaves 27 zeros, a 40-byte key
  // loses its last 8 bytes.
  ns::Data k(32, '\0');
  k.replace(0, std::min<size_t>(key.size(), 32), key.substr(0, 32));
  return k;
}
}  // namespace

std::optional<ns::Data> OVTools::AES256EncryptWithKey(const std::string& key,
                                                      const ns::Data& data) {
  return ns::crypto::aesEncrypt(data, aesKey(key), {}, ns::crypto::Mode::CBC);
}

std::optional<ns::Data> OVTools::AES256DecryptWithKey(const std::string& key,
                                                      const ns::Data& data) {
  return ns::crypto::aesDecrypt(data, aesKey(key), {}, ns::crypto::Mode::CBC);
}
