// orvanta-sandbox: serves the sandbox servers with the demo data set on
// 127.0.0.1 until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "app/StartupSettings.h"
#include "platform/dispatch/RunLoop.h"
#include "tools/sandbox/DemoFamily.h"
#include "tools/sandbox/Sandbox.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(sandbox::SandboxConfig::usage(), stdout);
      return 0;
    }
  }
  sandbox::SandboxConfig config = sandbox::SandboxConfig::fromEnvironment();
  std::string error;
  if (!config.parseArgs(argc, argv, &error)) {
    std::fprintf(stderr, "orvanta-sandbox: %s\n%s", error.c_str(), sandbox::SandboxConfig::usage());
    return 2;
  }

  // This thread is the process's main thread; it runs no main queue (the
  // servers' work runs on threads of their own).
  dispatch::RunLoop::main().claimMainThread();

  // Block the stop signals before any server thread exists, so that only
  // sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  sandbox::Sandbox box(config);
  if (!box.start(&error)) {
    std::fprintf(stderr, "orvanta-sandbox: %s\n", error.c_str());
    return 1;
  }
  std::printf("orvanta-sandbox serving on 127.0.0.1\n");
  std::printf("  app API:          %s\n", box.appApi().baseUrl().c_str());
  std::printf("  registration API: %s\n", box.registrationApi().baseUrl().c_str());
  std::printf("  log server:       %s\n", box.logServer().baseUrl().c_str());
  std::printf("  web:              %s\n", box.web().baseUrl().c_str());
  std::printf("  IM REST:          %s\n", box.imRest().appBase(StartupSettings::kIMAppKeyProduction).c_str());
  std::printf("  IM server list:   %s\n", box.imRest().serverListUrl().c_str());
  std::printf("  IM sync:          %s:%d\n", box.imSync().host().c_str(), box.imSync().port());
  std::printf("Demo sign-in: any 11-digit phone with SMS code %s or password %s;\n"
              "%s has no child yet (bind pupil %s, password %s). Ctrl-C stops.\n",
              sandbox::AppApiServer::kDemoCode, sandbox::DemoFamily::kDemoPassword,
              sandbox::AppApiServer::kNoChildPhone, "15000000003",
              sandbox::DemoFamily::kDemoPassword);
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  std::printf("orvanta-sandbox: stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
  // A state file that could not be written is said on standard error.
  return box.stop() ? 0 : 1;
}
