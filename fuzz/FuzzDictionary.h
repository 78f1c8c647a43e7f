#pragma once
// A target's libFuzzer dictionary: the target names it on a line
// "// fuzz-dict: <file in fuzz/>", the build passes its path as OV_FUZZ_DICT,
// and the fuzzer uses it unless its command line names one (-dict=). Built
// without it (the corpus tests), this defines nothing.

#ifdef OV_FUZZ_DICT
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-dict=", 6) == 0)
      return 0;
  }
  // libFuzzer reads its flags from the arguments after this returns.
  static char dict[] = "-dict=" OV_FUZZ_DICT;
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(dict);
  args.push_back(nullptr);
  *argv = args.data();
  *argc += 1;
  return 0;
}
#endif
