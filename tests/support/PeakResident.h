#pragma once
// The peak resident size of work done in a process of its own: this test
// binary run again as a child (ChildProcess) in a role, which does its work
// on its main thread, the only one it has unless the work starts more, and
// then reports its own peak.
//
// The child reports its peak itself (VmHWM, the high-water mark of its
// resident pages since its exec) rather than the parent reading ru_maxrss
// through wait4: the kernel carries the forked copy's resident size (the
// whole test process's) into a child's ru_maxrss across its exec, so a small
// child of a large test process would show the parent's size.
//
// A check compares the peak of a child doing the work with that of a child
// doing the same minus the part measured (reading the same input, say), so
// what the program's start costs falls out.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

namespace ovtest {

// Whether a peak measures the program's own memory: under a sanitizer its
// shadow memory and its own allocator (which keeps freed blocks in
// quarantine, and takes no mallopt) make the peak theirs, so a check of a
// bound holds only without one. What the child did is checked either way.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kPeaksMeasureTheProgram = false;
#else
inline constexpr bool kPeaksMeasureTheProgram = true;
#endif

// The descriptor a measured child reports on.
inline constexpr int kPeakReportFd = 3;

// This process's peak resident size in bytes, 0 when /proc does not say.
inline uint64_t ownPeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      uint64_t kib = 0;
      fields >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// In the child, after its work: its peak and a line saying what the work
// gave (which the parent checks, so that a check of a child that ran
// nothing fails).
inline void reportPeakResident(const std::string& outcome) {
  const std::string report = std::to_string(ownPeakResidentBytes()) + " " + outcome;
  (void)!::write(kPeakReportFd, report.data(), report.size());
  ::close(kPeakReportFd);
}

struct ChildPeak {
  uint64_t bytes = 0;
  std::string outcome;
};

// Runs `test` ("Suite.Case") of this binary in `role` and reads its report;
// nullopt when it did not report and exit with 0 within the children's
// limit of real time. A child that fails is reported as a failure of the
// calling test, naming the child, what went wrong and the end of its output.
inline std::optional<ChildPeak> peakResidentOfChild(const std::string& test,
                                                    const std::string& role) {
  const std::string name = test + " in role \"" + role + "\"";
  // The child's output, kept to say why it failed.
  FILE* log = std::tmpfile();
  const auto fail = [&](const std::string& why) -> std::optional<ChildPeak> {
    std::string output;
    if (log) {
      std::fflush(log);
      std::rewind(log);
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0)
        output.append(buffer, n);
      std::fclose(log);
    }
    constexpr size_t kShown = 6000;
    if (output.size() > kShown)
      output = "...\n" + output.substr(output.size() - kShown);
    ADD_FAILURE() << "measured child " << name << ": " << why << "\n--- its output ---\n"
                  << output;
    return std::nullopt;
  };
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return fail("no pipe");
  ChildProcess::Options options;
  options.fds = {fds[1]};
  options.output = log ? ::fileno(log) : -1;
  ChildProcess child(test, role, options);
  ::close(fds[1]);
  std::string report;
  char c = 0;
  const auto end = std::chrono::steady_clock::now() + kChildReportLimit;
  int got = 0;
  while (std::chrono::steady_clock::now() < end &&
         (got = readByteWithin(fds[0], &c,
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   end - std::chrono::steady_clock::now()))) == 1)
    report += c;
  ::close(fds[0]);
  if (got != 0)
    return fail("no report within " + std::to_string(kChildReportLimit.count()) + " s");
  const auto status = child.waitFor(kChildReportLimit);
  if (!status)
    return fail("no end within " + std::to_string(kChildReportLimit.count()) + " s");
  if (!WIFEXITED(*status))
    return fail("killed by signal " + std::to_string(WTERMSIG(*status)));
  if (WEXITSTATUS(*status) != 0)
    return fail("exit code " + std::to_string(WEXITSTATUS(*status)));
  ChildPeak peak;
  const size_t space = report.find(' ');
  if (space == std::string::npos)
    return fail("no peak in its report \"" + report + "\" (did it run its part?)");
  peak.bytes = std::stoull(report.substr(0, space));
  peak.outcome = report.substr(space + 1);
  if (peak.bytes == 0)
    return fail("a peak of 0 bytes (no VmHWM in /proc?)");
  if (log)
    std::fclose(log);
  return peak;
}

}  // namespace ovtest
