// A kept state file is replaced whole or not at all: a kept file the system
// will not let be replaced stops the start with its name, and a write cut
// short leaves the old file as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tools/sandbox/Json.h"
#include "tools/sandbox/KeptStateFile.h"
#include "tools/sandbox/Sandbox.h"

using namespace sandbox;
namespace fs = std::filesystem;

namespace kept_state_file_test {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets or clears a file's immutable flag (as `chattr +i` / `-i`); errno on
// failure (a file system without the flag, or no right to set it).
int setImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int flags = 0;
  int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (result == 0) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  const int e = result == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

class KeptStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ovtest::makeTempDir("ov-kept-state-file");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    if (immutable)
      setImmutable(*immutable, false);
    ovtest::removeTempDir(dir);
  }

  std::string dir;
  std::optional<std::string> immutable;  // cleared again in TearDown
};

// An immutable app API state file passes neither the start check nor a
// later save: the start stops, naming the file, and the file stays as kept.
TEST_F(KeptStateFileTest, AnImmutableKeptFileStopsTheStartWithItsName) {
  SandboxConfig config;
  config.appStateFile = dir + "/app-api.json";
  {
    Sandbox first(config);
    ASSERT_TRUE(first.start());
  }
  const std::string kept = readFile(config.appStateFile);
  ASSERT_FALSE(kept.empty());
  if (const int e = setImmutable(config.appStateFile, true); e != 0)
    GTEST_SKIP() << "this file system or user cannot make a file immutable: " << std::strerror(e);
  immutable = config.appStateFile;

  Sandbox box(config);
  std::string why;
  EXPECT_FALSE(box.start(&why));
  EXPECT_EQ(why.rfind("the app API state file " + config.appStateFile + " cannot be written: ", 0),
            0u)
      << why;
  box.stop();
  EXPECT_EQ(readFile(config.appStateFile), kept);
  // The check left nothing of its own in the folder.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
    ++files;
  EXPECT_EQ(files, 1u);
}

rapidjson::Document bigState(const std::string& filler) {
  rapidjson::Document big(rapidjson::kObjectType);
  big.AddMember("filler", rapidjson::Value(filler.c_str(), big.GetAllocator()),
                big.GetAllocator());
  return big;
}

constexpr size_t kFillerBytes = 256 * 1024;

// The cut-short save: this binary run again by the test below, with the
// state file's path as its role, under a file-size limit the new file
// crosses. Ends with 0 when the save succeeds, 1 when it fails.
TEST(KeptStateFileChild, SaveUnderASizeLimit) {
  const char* path = ovtest::childRole();
  if (path == nullptr)
    GTEST_SKIP() << "run by KeptStateFileTest only";
  KeptStateFile file("the test state file", path);
  const rapidjson::Document big = bigState(std::string(kFillerBytes, 'x'));
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64 * 1024, 64 * 1024};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
    ::_exit(2);
  ::_exit(file.save(big, nullptr) ? 0 : 1);
}

// A save cut short part-way (here by a file-size limit the new file
// crosses) fails and leaves the old file byte for byte, as an in-place
// write would not.
TEST_F(KeptStateFileTest, ASaveCutShortLeavesTheOldFileWhole) {
  const std::string path = dir + "/state.json";
  KeptStateFile file("the test state file", path);
  rapidjson::Document old(rapidjson::kObjectType);
  old.AddMember("generation", 1, old.GetAllocator());
  ASSERT_TRUE(file.save(old, nullptr));
  const std::string before = readFile(path);

  // In a child, so that the limit and the ignored signal stay there.
  ovtest::ChildProcess child("KeptStateFileChild.SaveUnderASizeLimit", path, {});
  ASSERT_TRUE(child.started());
  const auto status = child.waitFor(ovtest::kChildReportLimit);
  ASSERT_TRUE(status.has_value()) << "the save under the limit did not end within "
                                  << ovtest::kChildReportLimit.count() << " s";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 1) << "the save should fail at the limit";
  const std::string after = readFile(path);
  EXPECT_TRUE(after == before) << "the old file is now " << after.size() << " bytes, not "
                               << before.size() << ": " << after.substr(0, 80);
  // Without the limit the same save replaces it whole.
  const std::string filler(kFillerBytes, 'x');
  ASSERT_TRUE(file.save(bigState(filler), nullptr));
  rapidjson::Document now;
  ASSERT_TRUE(json::parseFile(path, now));
  EXPECT_EQ(now["filler"].GetStringLength(), filler.size());
}

}  // namespace kept_state_file_test
