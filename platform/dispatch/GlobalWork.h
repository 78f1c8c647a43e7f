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
// waited for as waitForGlobalWork() does; their workers are then joined, so
// each worker's thread end (its thread_local objects' destructors) has run
// before what follows (the statics' destruction, the leak checker's scan).
// Then every serial queue, also those
// of objects never destroyed, is closed the same way (a sync() onto it returns
// without running its task): each runs what it holds and its worker thread is
// joined, so no worker of ours outlives the process's end (the leak checker
// at exit cannot always tell a live thread's stack apart). False, with what
// did not end on stderr, when the bound, shared by both, passed first.
bool finishGlobalWork(std::chrono::milliseconds bound);

}  // namespace dispatch
