#pragma once
// Reading the runner's printed screens in tests: the last screen of an output
// and the number of the element that shows a text.

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Eventually.h"

namespace runner_test {

// The last screen printed in `output` (between the markers); "" when none.
inline std::string lastScreen(const std::string& output) {
  auto b = output.rfind("--- screen ---\n");
  if (b == std::string::npos)
    return {};
  b += 15;
  return output.substr(b, output.find("---\n", b) - b);
}

// An element's number on its line: a mark stands alone ("... #3", "#1 tab 0"),
// unlike a colour such as "(#5a70d6)".
inline const std::regex& elementMark() {
  static const std::regex mark("(?:^| )#([0-9]+)(?: |$)");
  return mark;
}

// The number of the element showing `text`: its own line's mark, else the
// mark of the nearest enclosing numbered view (a row for its label); "" when
// no element shows it.
inline std::string numberOf(const std::string& screen, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  const std::regex& mark = elementMark();
  auto indent = [](const std::string& l) { return l.find_first_not_of(' '); };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) == std::string::npos)
      continue;
    size_t depth = indent(lines[i]) + 1;
    for (size_t j = i + 1; j-- > 0;) {
      if (indent(lines[j]) >= depth)
        continue;
      depth = indent(lines[j]);
      std::smatch m;
      if (std::regex_search(lines[j], m, mark))
        return m[1];
    }
  }
  return {};
}

// Whether the element showing `text` takes a finger now: the line that shows
// it carries its number and does not say it is disabled (a disabled control,
// or one whose touches are switched off, which has no number).
inline bool tappable(const std::string& screen, const std::string& text) {
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos)
      return std::regex_search(line, elementMark()) &&
             line.find(" disabled") == std::string::npos;
  }
  return false;
}

// How long a test gives the app to show what it waits for, in real time: a
// loaded machine makes such a wait slower, never a failure.
inline constexpr std::chrono::seconds kShowLimit = ovtest::kFarLimit;

// Runs `step` (a runner command such as `wait 0.1`, which prints) until
// `shown` holds for what has been printed, or kShowLimit of real time passed.
// Whether it holds in the end.
template <class Step, class Shown>
bool untilShown(Step step, Shown shown) {
  const auto end = std::chrono::steady_clock::now() + kShowLimit;
  while (!shown()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    step();
  }
  return true;
}

}  // namespace runner_test
