// orvanta-sandbox itself, as a person starts and stops it: a state file it
// cannot write is refused before it serves, and one that can no longer be
// written when it stops is said on standard error and in its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ovtest::removeTempDir(dir);
  }
  // Starts the program with `state`, its output in files of `dir`.
  void start(const std::string& state) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string out = dir + "/out.txt", err = dir + "/err.txt";
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string flag = "--state=" + state;
    char* const argv[] = {const_cast<char*>(OV_SANDBOX_BINARY), const_cast<char*>(flag.c_str()),
                          nullptr};
    // SIGINT as a terminal delivers it, whatever this process ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int failed = ::posix_spawn(&pid, OV_SANDBOX_BINARY, &files, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(failed, 0);
  }
  // Its exit status once it has ended (-1 when it did not end by itself).
  int ended() {
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, 0);
    pid = -1;
    return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Whether the program says, within 20 s, that it serves.
  bool serving() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (readFile(dir + "/out.txt").find("Ctrl-C stops.") != std::string::npos)
        return true;
      if (std::chrono::steady_clock::now() > end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string dir;
  pid_t pid = -1;
};

TEST_F(SandboxProgramTest, AnUnwritableStateFileIsRefusedAtTheStart) {
  start("/nonexistent/dir/x.json");
  EXPECT_EQ(ended(), 1);
  EXPECT_EQ(readFile(dir + "/err.txt"),
            "orvanta-sandbox: the IM state file /nonexistent/dir/x.json cannot be written: No "
            "such file or directory\n");
  EXPECT_EQ(readFile(dir + "/out.txt").find("serving"), std::string::npos);
}

TEST_F(SandboxProgramTest, AStateFileThatCannotBeWrittenAtTheEndIsSaidSo) {
  // Kept: SIGINT ends the program, which writes the file.
  const std::string kept = dir + "/kept.json";
  start(kept);
  ASSERT_TRUE(serving()) << readFile(dir + "/err.txt");
  ::kill(pid, SIGINT);
  EXPECT_EQ(ended(), 0) << readFile(dir + "/err.txt");
  EXPECT_NE(readFile(kept).find("\"group_members\""), std::string::npos);

  // Its folder gone meanwhile: said, and the exit status says it too.
  fs::create_directory(dir + "/gone");
  const std::string lost = dir + "/gone/x.json";
  start(lost);
  ASSERT_TRUE(serving()) << readFile(dir + "/err.txt");
  fs::remove_all(dir + "/gone");
  ::kill(pid, SIGINT);
  EXPECT_EQ(ended(), 1);
  EXPECT_EQ(readFile(dir + "/err.txt"), "orvanta-sandbox: the IM state file " + lost +
                                            " cannot be written: No such file or directory\n");
}

}  // namespace sandbox_program_test
