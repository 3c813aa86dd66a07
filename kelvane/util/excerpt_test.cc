/*
 * Checks that Excerpt keeps short printable text, masks unprintable bytes one by one, and cuts
 * only past the limit.
 */
#include "kelvane/util/excerpt.h"

#include <string>

#include "gtest/gtest.h"

namespace velmora {
namespace {

TEST(ExcerptTest, ShortTextStaysAsItIs) {
  EXPECT_EQ(Excerpt(""), "");
  EXPECT_EQ(Excerpt("x1 <= 4"), "x1 <= 4");
}

TEST(ExcerptTest, UnprintableBytesShowAsQuestionMarks) {
  // Seven bytes in give seven characters out, with each high byte masked on its own.
  EXPECT_EQ(Excerpt(std::string("a\0b\t\x7f\xC3\xA9", 7)), "a?b????");
}

TEST(ExcerptTest, LongTextIsCut) {
  EXPECT_EQ(Excerpt(std::string(41, 'a')), std::string(40, 'a') + "...");
  EXPECT_EQ(Excerpt(std::string(40, 'a')), std::string(40, 'a'));
  EXPECT_EQ(Excerpt("abcdef", 3), "abc...");
}

}  // namespace
}  // namespace velmora
