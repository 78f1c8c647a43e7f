// Block animations of View: changes apply at once, completions run on the main
// run loop once the duration has passed on the clock.
#include <map>
#include <mutex>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/View.h"
#include "platform/uikit/internal/Animations.h"

namespace ui {

namespace {
// The mutex guards every field here. Client blocks and completions run with it released, because
// they may start further animations, which lock it again, and std::mutex is not recursive.
struct State {
  std::mutex mutex;
  bool enabled = true;
  // A depth count rather than a flag, so calls can nest: two nested blocks raise it to 2, and
  // leaving the inner one gives 1, which still keeps animations off.
  int withoutAnimation = 0;
  uint64_t nextToken = 1;
  // Completions still owed, keyed by token. Whoever removes an entry under the lock takes over its
  // completion, so it runs at most once.
  std::map<uint64_t, std::pair<dispatch::RunLoop::TimerId, View::Completion>> pending;
  std::vector<internal::AnimationRecord> history;
};
State& state() {
  static State& s = *new State();  // process-wide: never destroyed
  return s;
}

void run(double duration,
         double delay,
         uint64_t options,
         const View::Animations& animations,
         View::Completion completion) {
  auto& s = state();
  bool animated;
  uint64_t token;
  {
    std::lock_guard<std::mutex> l(s.mutex);
    // Decided before the block runs, so a block that switches animations on or off doesn't change
    // its own timing. Recording here also puts an outer animation ahead of those nested in its
    // block.
    animated = s.enabled && s.withoutAnimation == 0;
    s.history.push_back({duration, delay, options, animated});
    token = s.nextToken++;
  }
  if (animations)
    animations();
  if (!completion)
    return;
  // Negative values count as 0: duration 0.3 with delay -1 gives 0.3 seconds, with delay 0.2 it
  // gives 0.5. When not animated the total is 0, yet the completion still goes through the run
  // loop and isn't called inline.
  double total = animated ? std::max(0.0, duration) + std::max(0.0, delay) : 0;
  {
    std::lock_guard<std::mutex> l(s.mutex);
    // Stored before scheduling, so the timer finds its entry however soon it fires. The 0 holds
    // the place until schedule returns the id.
    s.pending[token] = {0, std::move(completion)};
  }
  auto id = dispatch::RunLoop::main().schedule(dispatch::Clock::now() + dispatch::seconds(total),
                                               [token] {
                                                 auto& st = state();
                                                 View::Completion c;
                                                 {
                                                   std::lock_guard<std::mutex> l(st.mutex);
                                                   auto it = st.pending.find(token);
                                                   // No entry means an interrupt or a reset already
                                                   // took it, so the timer does nothing.
                                                   if (it == st.pending.end())
                                                     return;
                                                   c = std::move(it->second.second);
                                                   st.pending.erase(it);
                                                 }
                                                 if (c)
                                                   c(true);
                                               });
  std::lock_guard<std::mutex> l(s.mutex);
  // Looked up again because the timer may already have fired and erased the entry; indexing with
  // [] would bring back an empty one.
  auto it = s.pending.find(token);
  if (it != s.pending.end())
    it->second.first = id;
}
}  // namespace

void View::animateWithDuration(double duration,
                               const Animations& animations,
                               Completion completion) {
  run(duration, 0, 0, animations, std::move(completion));
}

void View::animateWithDuration(double duration,
                               double delay,
                               uint64_t options,
                               const Animations& animations,
                               Completion completion) {
  run(duration, delay, options, animations, std::move(completion));
}

// The view argument is unused: what changes is up to the block, and only the duration and options
// are recorded.
void View::transitionWithView(const std::shared_ptr<View>&,
                              double duration,
                              uint64_t options,
                              const Animations& animations,
                              Completion completion) {
  run(duration, 0, options, animations, std::move(completion));
}

void View::setAnimationsEnabled(bool enabled) {
  std::lock_guard<std::mutex> l(state().mutex);
  state().enabled = enabled;
}

bool View::areAnimationsEnabled() {
  std::lock_guard<std::mutex> l(state().mutex);
  // Reports the switch alone; the performWithoutAnimation depth isn't consulted.
  return state().enabled;
}

void View::performWithoutAnimation(const Animations& animations) {
  {
    std::lock_guard<std::mutex> l(state().mutex);
    ++state().withoutAnimation;
  }
  if (animations)
    animations();
  std::lock_guard<std::mutex> l(state().mutex);
  --state().withoutAnimation;
}

namespace internal {

std::vector<AnimationRecord> animationHistory() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().history;
}

void clearAnimationHistory() {
  std::lock_guard<std::mutex> l(state().mutex);
  state().history.clear();
}

size_t pendingAnimations() {
  std::lock_guard<std::mutex> l(state().mutex);
  return state().pending.size();
}

// Ends what is pending with finished = false, in token order. The map is emptied before the first
// completion runs, so animations started by a completion stay pending.
void interruptAnimations() {
  std::vector<View::Completion> completions;
  {
    std::lock_guard<std::mutex> l(state().mutex);
    for (auto& [token, p] : state().pending) {
      dispatch::RunLoop::main().cancel(p.first);
      completions.push_back(std::move(p.second));
    }
    state().pending.clear();
  }
  for (auto& c : completions) {
    if (c)
      c(false);
  }
}

// Drops pending completions without calling them. The token counter keeps counting, so a leftover
// timer can't match a newer entry.
void resetAnimations() {
  std::lock_guard<std::mutex> l(state().mutex);
  for (auto& [token, p] : state().pending)
    dispatch::RunLoop::main().cancel(p.first);
  state().pending.clear();
  state().history.clear();
  state().enabled = true;
  state().withoutAnimation = 0;
}

}  // namespace internal
}  // namespace ui
