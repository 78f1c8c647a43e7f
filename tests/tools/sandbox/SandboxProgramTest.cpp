// orvanta-sandbox itself, as a person starts and stops it: a state file it
// cannot write is refused before it serves, and one that can no longer be
// written when it stops is said on standard error and in its exit status.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/BuildPaths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

namespace sandbox_program_test {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SandboxProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ovtest::makeTempDir("ov-sandbox-program");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    program.reset();  // killed unless it ended
    ovtest::removeTempDir(dir);
  }
  // Starts the program with `state`, its output in files of `dir`.
  void start(const std::string& state) {
    program = std::make_unique<ovtest::Program>(
        ovtest::sandboxBinary(), std::vector<std::string>{"--state=" + state},
        ovtest::Program::Options{dir + "/out.txt", dir + "/err.txt"});
    ASSERT_TRUE(program->started());
  }
  // Its exit code once it has ended by itself (-1 when it did not).
  int ended() { return program->exitCodeWithin(ovtest::kFarLimit); }
  // Whether the program says that it serves.
  bool serving() {
    return ovtest::eventually(
        [&] { return readFile(dir + "/out.txt").find("Ctrl-C stops.") != std::string::npos; },
        ovtest::kFarLimit);
  }

  std::string dir;
  std::unique_ptr<ovtest::Program> program;
};

// Paths in the test's own folder, which no other process makes: a folder
// that is missing, and one that is a regular file (which holds for root too).
TEST_F(SandboxProgramTest, AnUnwritableStateFileIsRefusedAtTheStart) {
  std::ofstream(dir + "/file") << "not a folder";
  const struct {
    std::string state;
    const char* why;
  } cases[] = {
      {dir + "/missing/x.json", "No such file or directory"},
      {dir + "/file/x.json", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    start(c.state);
    EXPECT_EQ(ended(), 1);
    EXPECT_EQ(readFile(dir + "/err.txt"), "orvanta-sandbox: the IM state file " + c.state +
                                              " cannot be written: " + c.why + "\n");
    EXPECT_EQ(readFile(dir + "/out.txt").find("serving"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir + "/missing"));
}

TEST_F(SandboxProgramTest, AStateFileThatCannotBeWrittenAtTheEndIsSaidSo) {
  // Kept: SIGINT ends the program, which writes the file.
  const std::string kept = dir + "/kept.json";
  start(kept);
  ASSERT_TRUE(serving()) << readFile(dir + "/err.txt");
  program->kill(SIGINT);
  EXPECT_EQ(ended(), 0) << readFile(dir + "/err.txt");
  EXPECT_NE(readFile(kept).find("\"group_members\""), std::string::npos);

  // Its folder gone meanwhile: said, and the exit status says it too.
  fs::create_directory(dir + "/gone");
  const std::string lost = dir + "/gone/x.json";
  start(lost);
  ASSERT_TRUE(serving()) << readFile(dir + "/err.txt");
  fs::remove_all(dir + "/gone");
  program->kill(SIGINT);
  EXPECT_EQ(ended(), 1);
  EXPECT_EQ(readFile(dir + "/err.txt"), "orvanta-sandbox: the IM state file " + lost +
                                            " cannot be written: No such file or directory\n");
}

}  // namespace sandbox_program_test
