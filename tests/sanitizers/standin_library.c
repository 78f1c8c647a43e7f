// A library that is not ours, with faults of its own, for the sorters'
// kept reports (tests/sanitizers/make-library-logs.sh builds it and
// links libraries.cpp with it). Built as a distribution builds its
// libraries, a shared object without the sanitizer or debug information, so
// the sanitizer prints its frames by module, as it prints glib's and the
// engine's. Called from a function of ours, it copies past the end of a
// block it allocated itself: the library's fault, though frames of ours lie
// below its own in both stacks the report prints.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

// Asked for by STANDIN_LOCKS_AT_LOAD=1, for the thread sorter: as it loads,
// before the program's main begins, the library takes two locks of its own
// in both orders, a report of neither a race nor a handler in which no frame
// is ours.
static pthread_mutex_t standinFirst = PTHREAD_MUTEX_INITIALIZER;
static pthread_mutex_t standinSecond = PTHREAD_MUTEX_INITIALIZER;
__attribute__((constructor)) static void standin_load(void) {
  const char* asked = getenv("STANDIN_LOCKS_AT_LOAD");
  if (!asked || strcmp(asked, "1") != 0) return;
  pthread_mutex_lock(&standinFirst);
  pthread_mutex_lock(&standinSecond);
  pthread_mutex_unlock(&standinSecond);
  pthread_mutex_unlock(&standinFirst);
  pthread_mutex_lock(&standinSecond);
  pthread_mutex_lock(&standinFirst);
  pthread_mutex_unlock(&standinFirst);
  pthread_mutex_unlock(&standinSecond);
}

size_t standin_name_length(size_t size) {
  static const char name[] = "a name longer than the block the library allocates for it";
  char* copy = malloc(size);
  if (!copy) return 0;
  memcpy(copy, name, sizeof name);  // size is smaller than the name
  size_t length = strnlen(copy, size);
  free(copy);
  return length;
}
