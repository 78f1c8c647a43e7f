// Linked into every executable of a sanitizer build (tests/sanitizers/
// Sanitizers.cmake): each process's sanitizer reports go to files no other
// process can take, and undefined behaviour reaches its log at all.
//
// - A runtime names its log "<log_path>.<pid>" and opens it with
//   truncation, so a later process given the same pid (pids wrap at 32768
//   here, and a test run hands out hundreds of thousands) would wipe an
//   earlier one's reports. Each runtime's path becomes
//   "<log_path>.<program>.<start in ns>", to which it adds the pid; a child
//   forked without exec takes a new one.
// - With -fsanitize=address,undefined, GCC loads libubsan beside libasan,
//   each with its own copy of the report file. libubsan sets its path from
//   UBSAN_OPTIONS' log_path through __sanitizer_set_report_path, which the
//   dynamic linker binds to libasan's copy (loaded first): the address
//   reports move to the undefined-behaviour log and the undefined-behaviour
//   reports stay on standard error. Each runtime's own
//   __sanitizer_set_report_path, found with dlsym in that runtime, puts
//   each kind back in its own log.
// A runtime whose options name no log_path is left as it is, and a build
// without a sanitizer compiles none of this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Runtime {
  const char* library;  // the start of its file name
  const char* options;  // its options' variable
  const char* kind;     // its log files' start, for the report
  void (*setPath)(const char*) = nullptr;
  char logPath[3072] = {};
};

Runtime runtimes[] = {{"libasan.so", "ASAN_OPTIONS", "asan"},
                      {"libubsan.so", "UBSAN_OPTIONS", "ubsan"},
                      {"libtsan.so", "TSAN_OPTIONS", "tsan"}};

// The last log_path in an options string (the runtimes let a later one
// win), unquoted; false when none or when it names a standard stream.
bool logPathOf(const char* options, char* out, size_t size) {
  const char* found = nullptr;
  for (const char* p = options; (p = std::strstr(p, "log_path=")); p += 9)
    if (p == options || p[-1] == ':' || p[-1] == ' ' || p[-1] == ',' || p[-1] == '\t')
      found = p + 9;
  if (!found)
    return false;
  char quote = (*found == '"' || *found == '\'') ? *found++ : 0;
  size_t n = 0;
  while (found[n] && (quote ? found[n] != quote : (found[n] != ':' && found[n] != ' ' && found[n] != ',')))
    ++n;
  if (n == 0 || n >= size)
    return false;
  std::memcpy(out, found, n);
  out[n] = 0;
  return std::strcmp(out, "stderr") != 0 && std::strcmp(out, "stdout") != 0;
}

int findRuntime(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  if (!name || !*name)
    return 0;
  const char* base = std::strrchr(name, '/');
  base = base ? base + 1 : name;
  for (auto& r : runtimes) {
    if (r.setPath || std::strncmp(base, r.library, std::strlen(r.library)) != 0)
      continue;
    // The runtime's own definition: dlsym on its handle searches it first.
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
      r.setPath = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "__sanitizer_set_report_path"));
      dlclose(handle);
    }
  }
  return 0;
}

// Gives each runtime found its unique path. Runs at start and in a child
// forked without exec; writes no heap and takes no lock of ours.
void nameLogs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (auto& r : runtimes) {
    if (!r.setPath || !r.logPath[0])
      continue;
    char path[sizeof r.logPath + 128];
    std::snprintf(path, sizeof path, "%s.%s.%lld%09ld", r.logPath, program_invocation_short_name,
                  static_cast<long long>(now.tv_sec), static_cast<long>(now.tv_nsec));
    r.setPath(path);
  }
}

__attribute__((constructor(101))) void uniqueSanitizerLogs() {
  bool any = false;
  for (auto& r : runtimes) {
    const char* options = std::getenv(r.options);
    if (options && logPathOf(options, r.logPath, sizeof r.logPath))
      any = true;
  }
  if (!any)
    return;
  dl_iterate_phdr(findRuntime, nullptr);
  nameLogs();
  pthread_atfork(nullptr, nullptr, nameLogs);
}

}  // namespace

#endif
