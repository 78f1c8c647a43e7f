// orvanta-parent: runs the app's main job on Linux against the embedded sandbox.
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << "usage: orvanta-parent [--home DIR] [--script FILE]\n"
                   "commands: tap N, type N TEXT, back, tab N, wait SECONDS, push JSON, quit\n";
      return 0;
    }
  }
  std::cout << "orvanta-parent: no screen exists yet\n> " << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    std::cout << "> " << std::flush;
  }
  std::cout << "bye\n";
  return 0;
}
