/*
 * Exercises info values and resource lookup on the one bundle object that Bundle::main() returns.
 * Both tests change that shared object, so each puts it back before it ends: the first through
 * resetInfo(), the second by setting the saved resource path again.
 */
#include "platform/foundation/Bundle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace {

TEST(BundleTest, InfoValuesFromTheBuild) {
  ns::Bundle& b = ns::Bundle::main();
  EXPECT_EQ(b.infoValue("CFBundleVersion"), OV_APP_VERSION);
  EXPECT_EQ(b.infoValue("CFBundleShortVersionString"), OV_APP_VERSION);
  EXPECT_FALSE(b.infoValue("NoSuchKey").has_value());
  b.setInfoValue("CFBundleIdentifier", "com.test.pln");
  // Setting nullopt hides a key that has a value without the override, as the lookup after
  // resetInfo() shows.
  b.setInfoValue("ua", std::nullopt);
  EXPECT_EQ(b.infoValue("CFBundleIdentifier"), "com.test.pln");
  EXPECT_FALSE(b.infoValue("ua").has_value());
  b.resetInfo();
  EXPECT_TRUE(b.infoValue("ua").has_value());
}

TEST(BundleTest, ResourceLookupStaysInsideTheFolder) {
  const std::string dir = ovtest::makeTempDir("ov-bundle");
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_directories(dir + "/res/Mod.bundle/type1");
  std::ofstream(dir + "/res/Setting.json") << "{}";
  std::ofstream(dir + "/res/Mod.bundle/type1/bg.png") << "png";
  // Sits beside res, not in it, so lookups can name a real file outside the folder.
  std::ofstream(dir + "/secret.txt") << "x";
  ns::Bundle& b = ns::Bundle::main();
  const std::string saved = b.resourcePath();
  b.setResourcePath(dir + "/res");

  EXPECT_EQ(b.pathForResource("Setting", "json"), dir + "/res/Setting.json");
  EXPECT_EQ(b.pathForResource("Setting.json"), dir + "/res/Setting.json");
  EXPECT_EQ(b.pathForResource("Mod.bundle/type1/bg", "png"), dir + "/res/Mod.bundle/type1/bg.png");
  EXPECT_EQ(b.pathForResource("bg", "png", "Mod.bundle/type1"),
            dir + "/res/Mod.bundle/type1/bg.png");
  // With the txt extension, "../secret" and "Mod.bundle/../../secret" both resolve to the existing
  // secret.txt, so the refusal comes from leaving the folder and not from a missing file.
  for (const char* escape : {"../secret", "/etc/passwd", "Mod.bundle/../../secret", ""}) {
    EXPECT_FALSE(b.pathForResource(escape, "txt").has_value()) << escape;
  }
  EXPECT_FALSE(b.pathForResource("secret", "txt", "..").has_value());
  EXPECT_FALSE(b.pathForResource("Missing", "json").has_value());

  b.setResourcePath(saved);
  ovtest::removeTempDir(dir);
}

}  // namespace
