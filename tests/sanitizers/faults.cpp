// Faults of ours for the sanitizers to report, one per run, so the sorters
// (tests/support/asan_ours.awk, tsan_ours.awk) are tested on reports as the
// sanitizers print them (tests/sanitizers/check-sorter.sh). Built twice,
// with the address and undefined-behaviour sanitizers and with the thread
// sanitizer, with SanitizerLogs.cpp as every program of a sanitizer build,
// and linked with glib and the JavaScript engine.
// Usage: faults <fault>
#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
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

// A copy glib makes for a function of ours, dropped: the block's allocation
// stack starts in glib (g_malloc, g_strdup, built without frame pointers),
// and only the whole stack reaches the frames of ours below.
char* volatile keptText;
OURS void dropCopy(const char* where) {
  keptText = g_strdup(where);
  keptText = nullptr;
}

// An engine string of ours never released: the engine allocates it for our
// call, so its allocation stack starts in the engine (cut short there by the
// frame-pointer unwinder), with our frame below.
OURS void dropEngineString(const char* text) {
  JSStringRef kept = JSStringCreateWithUTF8CString(text);
  (void)JSStringGetLength(kept);
}

// Beside an engine string of ours, a block with no frame of ours: glib's
// thread pool runs g_strdup as its function and drops each copy. Its whole
// stack runs from the thread's start through glib alone, as a library's own
// leak does, so the sorter must call it the libraries'.
OURS void dropEngineStringBesideTheLibraries(const char* text) {
  dropEngineString(text);
  GThreadPool* pool = g_thread_pool_new(reinterpret_cast<GFunc>(g_strdup), nullptr, 1, TRUE, nullptr);
  g_thread_pool_push(pool, const_cast<char*>("a copy glib's pool drops"), nullptr);
  g_thread_pool_free(pool, FALSE, TRUE);
}

// A native method of ours that a script calls, dropping a copy: the whole
// stack stops in the script the engine compiled, and our frame lies above it.
OURS JSValueRef dropCopyForScript(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                  JSValueRef*) {
  dropCopy("a copy our native method drops");
  return JSValueMakeUndefined(ctx);
}
OURS void scriptCallsLeakyMethod() {
  JSGlobalContextRef js = JSGlobalContextCreate(nullptr);
  JSStringRef name = JSStringCreateWithUTF8CString("leaky");
  JSObjectRef method = JSObjectMakeFunctionWithCallback(js, name, dropCopyForScript);
  JSObjectSetProperty(js, JSContextGetGlobalObject(js), name, method, kJSPropertyAttributeNone, nullptr);
  JSStringRef script = JSStringCreateWithUTF8CString("for (var i = 0; i < 3; i++) leaky();");
  JSEvaluateScript(js, script, nullptr, nullptr, 0, nullptr);
  JSStringRelease(script);
  JSStringRelease(name);
  JSGlobalContextRelease(js);
}

// A read after delete made by a standard header's inline code compiled into
// the program: the faulting frame is std::string::size() in
// /usr/include/c++/..., with our caller below it.
std::string* volatile keptString;
OURS std::size_t sizeAfterDelete() {
  auto* s = new std::string(64, 'x');
  keptString = s;
  delete s;
  return keptString->size();
}

// A copy past the end of a block: the sanitizer's memcpy reports it, and
// our caller is the first frame past the sanitizer's own.
char* volatile keptBytes;
OURS int copyPastTheEnd(int extra) {
  keptBytes = new char[16];
  char source[64] = "sixteen bytes and then some more";
  std::memcpy(keptBytes, source, 16 + extra);
  int first = keptBytes[0];
  delete[] keptBytes;
  return first;
}

// The C library crashing on a pointer of ours: its frame is the C library's
// (with its debug information, a source such as ../sysdeps/...), then the
// sanitizer's strlen, then ours.
const char* volatile badText = reinterpret_cast<const char*>(16);
OURS int lengthOfBadText() { return static_cast<int>(std::strlen(badText)); }

OURS int addInts(int a, int b) { return a + b; }

int counter;
std::string text;
std::ostringstream stream;

OURS void bumpCounter() { counter = counter + 1; }
OURS void growText() { text += "a line longer than a short string keeps in place"; }
OURS void writeStream() { stream << "line " << 42 << " of a stream shared by two threads\n"; }

// Text a thread of ours writes while another has glib copy it: glib's read
// (its g_strdup, past the sanitizer's strlen) comes second, so only the
// previous access, the write, is ours.
char sharedText[64] = "text";
OURS void writeText() {
  for (int i = 0; i < 20; i++)
    sharedText[i] = "text written by one thread"[i];
}
OURS void copyTextLater() {
  usleep(200 * 1000);
  g_free(g_strdup(sharedText));
}

// Two locks taken in both orders: a deadlock waiting to happen, which the
// thread sanitizer reports as an inversion (a report that is neither a race
// nor a handler's, ours when any frame is).
std::mutex first, second;
OURS void lockInBothOrders() {
  {
    std::lock_guard a(first);
    std::lock_guard b(second);
  }
  std::lock_guard b(second);
  std::lock_guard a(first);
}

// A signal handler that leaves errno changed (a failed close).
OURS void spoilErrno(int) { close(-1); }

template <class F> void onTwoThreads(F f) {
  std::thread a(f), b(f);
  a.join();
  b.join();
}

}  // namespace

// A read after delete in a source the build generates in its own folder, as
// the protocol's are (tests/sanitizers/Sanitizers.cmake writes it); absent
// where the program is built without it.
__attribute__((weak)) int readAfterDeleteInGenerated();

int main(int argc, char** argv) {
  const char* fault = argc > 1 ? argv[1] : "";
  volatile int big = INT_MAX;
  if (!std::strcmp(fault, "read-after-delete"))
    return readAfterDelete();
  if (!std::strcmp(fault, "leak-main"))
    leakOne("main");
  else if (!std::strcmp(fault, "leak-thread"))
    std::thread([] { leakOne("thread"); }).join();
  else if (!std::strcmp(fault, "leak-through-glib"))
    dropCopy("a copy our function drops");
  else if (!std::strcmp(fault, "leak-engine-string"))
    dropEngineString("an engine string we never release");
  else if (!std::strcmp(fault, "leak-beside-the-libraries"))
    dropEngineStringBesideTheLibraries("an engine string we never release");
  else if (!std::strcmp(fault, "leak-under-script"))
    scriptCallsLeakyMethod();
  else if (!std::strcmp(fault, "read-after-delete-in-header"))
    return static_cast<int>(sizeAfterDelete());
  else if (!std::strcmp(fault, "read-after-delete-in-generated") && readAfterDeleteInGenerated)
    return readAfterDeleteInGenerated();
  else if (!std::strcmp(fault, "overflow-in-memcpy"))
    return copyPastTheEnd(argc + 7);
  else if (!std::strcmp(fault, "crash-in-libc"))
    return lengthOfBadText();
  else if (!std::strcmp(fault, "signed-overflow"))
    std::printf("%d\n", addInts(big, argc));
  else if (!std::strcmp(fault, "race-int"))
    onTwoThreads(bumpCounter);
  else if (!std::strcmp(fault, "race-string"))
    onTwoThreads(growText);
  else if (!std::strcmp(fault, "race-ostringstream"))
    onTwoThreads(writeStream);
  else if (!std::strcmp(fault, "race-read-by-glib")) {
    std::thread writer(writeText), reader(copyTextLater);
    writer.join();
    reader.join();
  } else if (!std::strcmp(fault, "lock-order"))
    lockInBothOrders();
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
    std::fprintf(stderr, "usage: faults read-after-delete|read-after-delete-in-header|"
                         "read-after-delete-in-generated|overflow-in-memcpy|crash-in-libc|leak-main|"
                         "leak-thread|leak-through-glib|leak-engine-string|leak-under-script|signed-overflow|"
                         "race-read-by-glib|"
                         "race-int|race-string|race-ostringstream|lock-order|handler-errno\n");
    return 2;
  }
  return 0;
}
