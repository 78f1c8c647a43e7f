// Faults of ours for the sanitizers to report, one per run, so the sorters
// (tests/support/asan_ours.awk, tsan_ours.awk) are tested on reports as the
// sanitizers print them (tests/sanitizers/check-sorter.sh). Built twice,
// with the address and undefined-behaviour sanitizers and with the thread
// sanitizer, with SanitizerLogs.cpp as every program of a sanitizer build.
// Usage: faults <fault>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Kept out of line and out of tail calls (the build's flags), so the
// faulting frame is a function of ours.
#define OURS __attribute__((noinline, optimize("no-optimize-sibling-calls")))

int* volatile kept;

OURS int readAfterDelete() {
  int* values = new int[4]{1, 2, 3, 4};
  kept = values;
  delete[] values;
  return kept[2];
}

OURS void leakOne(const char* where) {
  kept = new int[8];
  kept[0] = static_cast<int>(std::strlen(where));
  kept = nullptr;
}

OURS int addInts(int a, int b) { return a + b; }

int counter;
std::string text;
std::ostringstream stream;

OURS void bumpCounter() { counter = counter + 1; }
OURS void growText() { text += "a line longer than a short string keeps in place"; }
OURS void writeStream() { stream << "line " << 42 << " of a stream shared by two threads\n"; }

// A signal handler that leaves errno changed (a failed close).
OURS void spoilErrno(int) { close(-1); }

template <class F> void onTwoThreads(F f) {
  std::thread a(f), b(f);
  a.join();
  b.join();
}

}  // namespace

int main(int argc, char** argv) {
  const char* fault = argc > 1 ? argv[1] : "";
  volatile int big = INT_MAX;
  if (!std::strcmp(fault, "read-after-delete"))
    return readAfterDelete();
  if (!std::strcmp(fault, "leak-main"))
    leakOne("main");
  else if (!std::strcmp(fault, "leak-thread"))
    std::thread([] { leakOne("thread"); }).join();
  else if (!std::strcmp(fault, "signed-overflow"))
    std::printf("%d\n", addInts(big, argc));
  else if (!std::strcmp(fault, "race-int"))
    onTwoThreads(bumpCounter);
  else if (!std::strcmp(fault, "race-string"))
    onTwoThreads(growText);
  else if (!std::strcmp(fault, "race-ostringstream"))
    onTwoThreads(writeStream);
  else if (!std::strcmp(fault, "handler-errno")) {
    // Delivered while the main thread waits in a blocking call: the
    // sanitizer checks errno after a handler it runs at once.
    std::signal(SIGUSR1, spoilErrno);
    std::thread sender([] {
      sigset_t usr1;
      sigemptyset(&usr1);
      sigaddset(&usr1, SIGUSR1);
      pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
      usleep(100 * 1000);
      kill(getpid(), SIGUSR1);
    });
    sleep(2);
    sender.join();
  }
  else {
    std::fprintf(stderr, "usage: faults read-after-delete|leak-main|leak-thread|signed-overflow|"
                         "race-int|race-string|race-ostringstream|handler-errno\n");
    return 2;
  }
  return 0;
}
