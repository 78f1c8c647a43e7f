// orvanta-parent: runs the app on Linux against the embedded sandbox servers
// (or the servers given by flags) and takes commands from the terminal or a
// script file. See Runner.h for the commands.
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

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
  // Ctrl-C and SIGTERM end the session as `quit` does, so the temporary home
  // is removed: every thread leaves them blocked and one watcher takes them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    int signal = 0;
    if (sigwait(&stops, &signal) == 0)
      runner::Runner::requestStop(signal);
  }).detach();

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
  const int status =
      script.is_open() ? r.run(script) : r.runInteractive(std::cin, isatty(STDIN_FILENO) != 0);
  const int signal = runner::Runner::stopSignal();
  return signal != 0 ? 128 + signal : status;
}
