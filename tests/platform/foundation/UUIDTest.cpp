/*
 * Draws a hundred UUID strings, matches each against the upper-case version 4 layout, and lets a
 * set's size show that no two were equal.
 */
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/Regex.h"

namespace {

TEST(UUIDTest, UpperCaseVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = ns::UUID::uuidString();
    EXPECT_TRUE(
        ns::regexMatches("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}", u))
        << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
