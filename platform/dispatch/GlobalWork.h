#pragma once
// The work on the global queues (Queue::global()) as a whole: waiting for it,
// and ending it at the process's end.

#include <chrono>

namespace dispatch {

// Waits, up to `bound` of real time, until the global queues hold no work,
// queued or running; true when they are idle.
bool waitForGlobalWork(std::chrono::milliseconds bound);

// The process's end, before its statics are destroyed (a worker still running
// then would meet destroyed ones): from now on the global queues take no new
// work (it is dropped unrun), and the work they already hold runs to its end,
// waited for as waitForGlobalWork() does. False, with the count of unfinished
// tasks on stderr, when the bound passed first.
bool finishGlobalWork(std::chrono::milliseconds bound);

}  // namespace dispatch
