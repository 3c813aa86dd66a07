/*
 * Checks that CppBridge carries flags into the logging and dump settings and reads them back.
 * Checks that LoadGurobiSharedLibrary refuses paths that name no library. Checks that the version
 * string is built from the version numbers.
 */
#include "kelvane/init/init.h"

#include <string>

#include "gtest/gtest.h"
#include "kelvane/base/logging.h"
#include "kelvane/base/version.h"
#include "kelvane/sat/solve_dump.h"

namespace velmora {
namespace {

TEST(CppBridgeTest, SetFlagsReachesLoggingAndDumps) {
  CppFlags flags;
  flags.stderrthreshold = 0;
  flags.log_prefix = true;
  flags.tarvish_dump_prefix = "/tmp/x_";
  flags.tarvish_dump_models = true;
  flags.tarvish_dump_response = true;
  CppBridge::SetFlags(flags);
  EXPECT_EQ(StderrThreshold(), 0);
  EXPECT_TRUE(LogPrefix());
  const sat::DumpFlags dump = sat::GetDumpFlags();
  EXPECT_EQ(dump.prefix, "/tmp/x_");
  EXPECT_TRUE(dump.models);
  EXPECT_FALSE(dump.submodels);
  EXPECT_TRUE(dump.response);
  const CppFlags back = CppBridge::GetFlags();
  EXPECT_EQ(back.tarvish_dump_prefix, "/tmp/x_");
  EXPECT_EQ(back.stderrthreshold, 0);

  // Default flags bring the threshold back to 2. The next test expects its WARNING lines kept off
  // stderr, which holds only while the threshold stays above 1.
  CppBridge::SetFlags(CppFlags());
  EXPECT_EQ(StderrThreshold(), 2);
  EXPECT_FALSE(sat::GetDumpFlags().models);
}

TEST(CppBridgeTest, LoadGurobiRefusesWhatIsNoLibrary) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CppBridge::LoadGurobiSharedLibrary(""));
  EXPECT_FALSE(CppBridge::LoadGurobiSharedLibrary(std::string("a\0b", 3)));
  EXPECT_FALSE(CppBridge::LoadGurobiSharedLibrary("/nonexistent/libgurobi.so"));
  // An existing file that is no shared library.
  EXPECT_FALSE(CppBridge::LoadGurobiSharedLibrary("/proc/self/maps"));
  // Below the default threshold: nothing shown.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VersionTest, StringMatchesNumbers) {
  EXPECT_EQ(KelvaneMajorVersion(), 9);
  EXPECT_EQ(KelvaneVersionString(),
            std::to_string(KelvaneMajorVersion()) + "." +
                std::to_string(KelvaneMinorVersion()) + "." +
                std::to_string(KelvanePatchVersion()));
}

}  // namespace
}  // namespace velmora
