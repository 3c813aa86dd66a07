/*
 * Tests four things: the threshold drops messages without evaluating their stream arguments, FATAL
 * returns, the prefix carries the severity letter and the location, and InitLogging keeps its
 * first usage. TearDown restores the defaults because the settings are process-wide.
 */
#include "kelvane/base/logging.h"

#include <string>

#include "gtest/gtest.h"

namespace velmora {
namespace {

class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetStderrThreshold(2);
    SetLogPrefix(false);
  }
};

int Counted(int* calls) {
  ++*calls;
  return *calls;
}

TEST_F(LoggingTest, ThresholdGatesAndSkipsTheArguments) {
  SetStderrThreshold(1);
  int calls = 0;
  testing::internal::CaptureStderr();
  // INFO (0) is below threshold 1, so Counted never runs here; the WARNING line makes its first
  // call, hence "shown 1".
  KELVANE_LOG(INFO) << "hidden " << Counted(&calls);
  KELVANE_LOG(WARNING) << "shown " << Counted(&calls);
  KELVANE_LOG(FATAL) << "fatal goes on";  // Never aborts.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "shown 1\nfatal goes on\n");
  EXPECT_EQ(calls, 1);
}

TEST_F(LoggingTest, PrefixNamesSeverityAndSource) {
  SetStderrThreshold(0);
  SetLogPrefix(true);
  testing::internal::CaptureStderr();
  KELVANE_LOG(ERROR) << "text";
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.front(), 'E');
  EXPECT_NE(line.find(" logging_test.cc:"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 7), "] text\n");
}

TEST_F(LoggingTest, InitLoggingKeepsTheFirstUsage) {
  InitLogging("first");
  InitLogging("second");
  EXPECT_TRUE(IsLoggingInitialized());
  EXPECT_EQ(ProgramUsage(), "first");
}

}  // namespace
}  // namespace velmora
