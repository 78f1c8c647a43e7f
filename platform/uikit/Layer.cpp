/*
 * Matches sublayers by pointer identity and records animations twice: by key for lookup, and in a
 * history that removals leave intact.
 */
#include "platform/uikit/Layer.h"

#include <algorithm>

namespace ui {

void Layer::removeSublayer(const Layer* l) {
  sublayers_.erase(std::remove_if(sublayers_.begin(), sublayers_.end(),
                                  [&](const auto& p) { return p.get() == l; }),
                   sublayers_.end());
}

void Layer::addAnimation(const LayerAnimation& a, const std::string& key) {
  history_.push_back(a);
  // Two "position" animations added with empty keys share one entry, where the later wins;
  // history_ holds both.
  animations_[key.empty() ? a.keyPath : key] = a;
}

const LayerAnimation* Layer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : &it->second;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : animations_)
    keys.push_back(k);
  return keys;
}

}  // namespace ui
