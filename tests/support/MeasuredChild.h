#pragma once
// A measured child (PeakResident.h) that says which child it was and why it
// gave no figure: its test and role, how it ended, what it reported, and the
// tail of what it printed (its own test's failures among it). The child
// calls beginMeasuredChild() first, which sends its output to the file the
// parent reads; it then reports its own peak with reportPeakResident().

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/PeakResident.h"

namespace ovtest {

// The descriptor a measured child's output goes to (beside its report's).
inline constexpr int kMeasuredOutputFd = kPeakReportFd + 1;

// In the child, first: its output goes to the parent's file from now on.
inline void beginMeasuredChild() {
  std::fflush(stdout);
  if (::fcntl(kMeasuredOutputFd, F_GETFD) >= 0)
    ::dup2(kMeasuredOutputFd, 1);
}

struct MeasuredChild {
  std::optional<ChildPeak> peak;  // nullopt: see `why`
  std::string why;                // which child, how it ended and what it printed
};

inline MeasuredChild measureChild(const std::string& test, const std::string& role) {
  MeasuredChild result;
  const std::string which = "child " + test + " in role \"" + role + "\"";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.why = which + ": no pipe";
    return result;
  }
  const int output = ::memfd_create("measured-child-output", MFD_CLOEXEC);
  ChildProcess::Options options;
  options.fds = {fds[1], output};
  std::string report;
  int got = 0;
  int code = -1;
  {
    ChildProcess child(test, role, options);
    ::close(fds[1]);
    char c = 0;
    const auto end = std::chrono::steady_clock::now() + kChildReportLimit;
    while (std::chrono::steady_clock::now() < end &&
           (got = readByteWithin(fds[0], &c,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now()))) == 1)
      report += c;
    ::close(fds[0]);
    code = child.exitCodeWithin(kChildReportLimit);
  }
  std::string printed;
  if (output >= 0) {
    char buf[4096];
    const off_t size = ::lseek(output, 0, SEEK_END);
    const off_t from = size > off_t(sizeof buf) ? size - off_t(sizeof buf) : 0;
    const ssize_t n = ::pread(output, buf, sizeof buf, from);
    if (n > 0)
      printed.assign(buf, static_cast<size_t>(n));
    ::close(output);
  }
  const size_t space = report.find(' ');
  uint64_t bytes = 0;
  if (space != std::string::npos)
    bytes = std::strtoull(report.substr(0, space).c_str(), nullptr, 10);
  if (got == 0 && code == 0 && bytes > 0) {
    result.peak = ChildPeak{bytes, report.substr(space + 1)};
    return result;
  }
  result.why = which + ": " +
               (code == 0    ? std::string("exited with 0")
                : code == -1 ? std::string("was ended by a signal or did not end in time")
                             : "exited with " + std::to_string(code)) +
               (got != 0 ? ", its report not closed in time" : "") + ", reporting \"" + report +
               "\"; it printed:\n" + printed;
  return result;
}

}  // namespace ovtest
