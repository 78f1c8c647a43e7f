#include "platform/foundation/Compression.h"

#include <gtest/gtest.h>

namespace {

using namespace ns::compression;

TEST(CompressionTest, RoundTripsInEveryFormat) {
  ns::Data text;
  for (int i = 0; i < 5000; ++i)
    text += "日志 log line " + std::to_string(i) + "\n";
  auto gz = gzipCompress(text);
  ASSERT_TRUE(gz);
  ASSERT_GE(gz->size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>((*gz)[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>((*gz)[1]), 0x8B);
  EXPECT_LT(gz->size(), text.size() / 4);
  EXPECT_EQ(gzipDecompress(*gz), text);

  auto z = zlibCompress(text);
  ASSERT_TRUE(z);
  EXPECT_EQ(zlibDecompress(*z), text);
  EXPECT_EQ(gzipDecompress(*z), text);  // automatic header detection
  EXPECT_FALSE(zlibDecompress(*gz).has_value());

  auto raw = deflate(text, Format::Raw);
  ASSERT_TRUE(raw);
  EXPECT_EQ(inflate(*raw, Format::Raw), text);

  EXPECT_EQ(gzipCompress(""), "");
  EXPECT_EQ(gzipDecompress(""), "");
}

TEST(CompressionTest, DamagedTruncatedAndOversizedStreams) {
  const ns::Data zeros(1 << 20, '\0');
  auto gz = gzipCompress(zeros);
  ASSERT_TRUE(gz);
  EXPECT_FALSE(gzipDecompress(gz->substr(0, gz->size() - 4)).has_value());
  EXPECT_FALSE(gzipDecompress(gz->substr(0, gz->size() / 2)).has_value());
  // A flipped bit in varied text breaks the stream or its checksum. (In a run
  // of zeros it may not: a changed copy distance still copies zeros.)
  ns::Data varied;
  for (int i = 0; i < 2000; ++i)
    varied += std::to_string(i * 7919 % 1000) + ",";
  ns::Data damaged = *gzipCompress(varied);
  damaged[damaged.size() / 2] ^= 0x10;
  EXPECT_FALSE(gzipDecompress(damaged).has_value());
  EXPECT_FALSE(gzipDecompress("not compressed at all").has_value());

  // The cap: exactly the size passes, one byte less fails without growing past it.
  EXPECT_EQ(gzipDecompress(*gz, zeros.size()), zeros);
  EXPECT_FALSE(gzipDecompress(*gz, zeros.size() - 1).has_value());
  EXPECT_FALSE(gzipDecompress(*gz, 1000).has_value());
}

}  // namespace
