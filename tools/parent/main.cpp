// orvanta-parent: runs the app on Linux against the embedded sandbox servers
// (or the servers given by flags) and takes commands from the terminal or a
// script file. See Runner.h for the commands.
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/parent/Runner.h"

int main(int argc, char** argv) {
  runner::RunnerOptions options;
  std::string error;
  if (!runner::Runner::parseArgs(argc, argv, &options, &error)) {
    std::cerr << "orvanta-parent: " << error << "\n" << runner::Runner::usage();
    return 2;
  }
  if (options.help) {
    std::cout << runner::Runner::usage();
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);

  std::ifstream script;
  if (!options.script.empty()) {
    script.open(options.script);
    if (!script) {
      std::cerr << "orvanta-parent: cannot read the script " << options.script << "\n";
      return 1;
    }
  }

  runner::Runner r(options, std::cout);
  r.setLauncher(runner::defaultAppLauncher());
  if (!r.start(&error)) {
    std::cerr << "orvanta-parent: " << error << "\n";
    return 1;
  }
  if (script.is_open())
    return r.run(script);
  return r.runInteractive(std::cin, isatty(STDIN_FILENO) != 0);
}
