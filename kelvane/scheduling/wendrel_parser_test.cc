/*
 * Runs small schedule texts through ParseWendrelData and WendrelParser::ParseFile. It checks field
 * values for one well-formed three-job problem, the InvalidArgument status and message fragment
 * for each malformed text, and an empty problem after each failed parse.
 */
#include "kelvane/scheduling/wendrel_parser.h"

#include <string>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"

namespace velmora::scheduling::wendrel {
namespace {

// Three jobs and one resource of capacity 5. Successors appear 1-based in the text, so the 2 on
// the first job line is read back as successor 1.
constexpr char kPatterson[] =
    "3 1\n"
    "5\n"
    "0 0 1 2\n"
    "4 3 1 3\n"
    "0 0 0\n";

TEST(WendrelParserTest, ReadsPattersonData) {
  absl::StatusOr<WendrelProblem> problem = ParseWendrelData(kPatterson);
  ASSERT_TRUE(problem.ok()) << problem.status();
  ASSERT_EQ(problem->tasks_size(), 3);
  ASSERT_EQ(problem->resources_size(), 1);
  EXPECT_EQ(problem->resources(0).max_capacity(), 5);
  EXPECT_TRUE(problem->resources(0).renewable());
  EXPECT_EQ(problem->tasks(0).successors(0), 1);
  EXPECT_EQ(problem->tasks(1).modes(0).duration(), 4);
  EXPECT_EQ(problem->tasks(1).modes(0).demands(0), 3);
  // Equals the sum of the job durations in the text, 0 + 4 + 0.
  EXPECT_EQ(problem->horizon(), 4);
  EXPECT_FALSE(problem->is_rcpsp_max());
}

TEST(WendrelParserTest, ErrorsNameTheLine) {
  // The NUL case passes its length, 14, so the embedded NUL byte stays in the string; messages are
  // matched as substrings only.
  const std::pair<std::string, std::string> kCases[] = {
      {"3 1\n5\n0 0 1 2\n4 x 1 3\n0 0 0\n", "line 4: expected a demand"},
      {"3 1\n5\n0 0 1 2\n4 3 1 9\n0 0 0\n", "line 4: successor 9 is not a job"},
      {"3 1\n5\n0 0 1 2\n", "unexpected end of file"},
      {"1\t1\t0\t0\n0\t1\t1\t1\t[0]\t5\n", "line 2: expected a time lag"},
      {"", "empty file"},
      {std::string("3 1\n5\n0 0 1 2\0", 14), "NUL"},
  };
  for (const auto& [text, message] : kCases) {
    absl::StatusOr<WendrelProblem> problem = ParseWendrelData(text);
    ASSERT_FALSE(problem.ok()) << text;
    EXPECT_EQ(problem.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_TRUE(absl::StrContains(problem.status().message(), message))
        << problem.status();
  }
}

TEST(WendrelParserTest, FailedParseLeavesAnEmptyProblem) {
  WendrelParser parser;
  EXPECT_FALSE(parser.ParseFile("/nonexistent/file.sm"));
  // A byte size of 0 means no field of the problem is set.
  EXPECT_EQ(parser.problem().ByteSizeLong(), 0u);
  EXPECT_FALSE(parser.ParseFile(std::string("a\0b", 3)));
  EXPECT_EQ(parser.problem().ByteSizeLong(), 0u);
}

}  // namespace
}  // namespace velmora::scheduling::wendrel
