/*
 * Checks how an error gets its description: a caller's own text is kept, empty text is looked up
 * by code, and a later code change replaces both unless the code is negative.
 */
#include "im/runtime/QXError.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(QXErrorTest, EmptyDescriptionTakesTheTableText) {
  struct Case {
    int32_t code;
    std::string given;
    std::string expected;
  } cases[] = {
      {0, "", "No error."},
      {2, "", "Network isn't avaliable."},
      {210, "", "User has no right for this operation."},
      {603, "", "User has no right for this operation."},
      {703, "", "User has no right for this operation."},
      {705, "", "Chatroom is not exist"},
      {803, "", "Establish connection failed."},
      {301, "my own text", "my own text"},
      {999, "", ""},  // not in the table: stays empty
      {-1, "", ""},
  };
  for (const auto& c : cases) {
    QXError e(c.code, c.given);
    // Holds for -1 too: the constructor stores a negative code, which setErrorCode would ignore.
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.description, c.expected) << c.code;
  }
  EXPECT_TRUE(QXError::defaultDescription(999).empty());  // a lookup never adds
}

TEST(QXErrorTest, SetErrorCodeIgnoresNegativeCodes) {
  QXError e(QXError::USER_ALREADY_LOGIN);
  // The text must be dropped along with the code, so 200 keeps its own description.
  e.setErrorCode(-5, "whatever");
  EXPECT_EQ(e.code, 200);
  EXPECT_EQ(e.description, "User has already login.");

  QXError ok(0);
  ok.setErrorCode(402);
  EXPECT_EQ(ok.code, 402);
  EXPECT_EQ(ok.description, "Failed uploading file to server.");
  // An unlisted code clears the 402 text rather than leaving it stale.
  ok.setErrorCode(12345);
  EXPECT_EQ(ok.description, "");
}

}  // namespace
}  // namespace quillon
