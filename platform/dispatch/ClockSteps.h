#pragma once
// Moving the virtual clock in a way that can be interrupted: a person's long
// wait that a signal must be able to end.

#include <functional>

#include "platform/dispatch/Clock.h"

namespace dispatch {

// Virtual mode only: Clock::advance(d), but `stop` is asked before each
// deadline; once it answers true, time stays where it got to. False when
// stopped early (true in real mode, where nothing moves).
bool advanceUnlessStopped(Clock::Duration d, const std::function<bool()>& stop);

}  // namespace dispatch
