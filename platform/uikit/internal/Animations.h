#pragma once
// Book-keeping of block animations shared by View and ui::testing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui::internal {

struct AnimationRecord {
  double duration = 0;
  double delay = 0;
  uint64_t options = 0;
  bool animated = true;  // false when animations were disabled
};

std::vector<AnimationRecord> animationHistory();
void clearAnimationHistory();
size_t pendingAnimations();
// Runs every pending completion now with finished = false.
void interruptAnimations();
// Drops pending completions without running them and re-enables animations.
void resetAnimations();

}  // namespace ui::internal
