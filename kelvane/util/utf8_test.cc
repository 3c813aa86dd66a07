/*
 * Checks IsValidUtf8 on well-formed text and on each kind of malformed sequence, and that
 * ToValidUtf8 keeps good sequences while replacing bad bytes.
 */
#include "kelvane/util/utf8.h"

#include <string>

#include "gtest/gtest.h"

namespace velmora {
namespace {

TEST(Utf8Test, ValidAndInvalidSequences) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC3"));              // Truncated.
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // Overlong.
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // Surrogate.
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // Past U+10FFFF.
  EXPECT_FALSE(IsValidUtf8("\xFF"));
}

TEST(Utf8Test, ReplacesBadBytes) {
  EXPECT_EQ(ToValidUtf8("a\xFF" "b\xC3\xA9"), "a\xEF\xBF\xBD" "b\xC3\xA9");
  // Each byte of the truncated sequence becomes its own U+FFFD, since repair advances one byte per
  // failure.
  EXPECT_EQ(ToValidUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmora
