/*
 * Exercises WriteStringToFile and ReadFileToString on real files. Each test gets a fresh folder
 * from mkdtemp and creates only /file, /fifo or /folder inside it. TearDown removes exactly those
 * names, then the folder.
 */
#include "kelvane/util/file_util.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "absl/status/status.h"
#include "gtest/gtest.h"

namespace velmora {
namespace {

class WriteStringToFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
    char folder[] = "/tmp/file_util_test.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    // Each name may be a file, a FIFO or a folder, so both unlink and rmdir are tried and their
    // failures ignored; any other name would keep the final rmdir from removing the folder.
    for (const char* name : {"/fifo", "/file", "/folder"}) {
      const std::string path = folder_ + name;
      ::unlink(path.c_str());
      ::rmdir(path.c_str());
    }
    ::rmdir(folder_.c_str());
  }

  std::string folder_;
};

TEST_F(WriteStringToFileTest, ReplacesTheContentOfARegularFile) {
  const std::string path = folder_ + "/file";
  ASSERT_TRUE(WriteStringToFile(path, std::string(1000, 'x')).ok());
  // The shorter second write must drop the old 1000 bytes, not overwrite only the first five.
  ASSERT_TRUE(WriteStringToFile(path, "short").ok());
  absl::StatusOr<std::string> back = ReadFileToString(path);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, "short");
}

// A FIFO without a reader would block the open for ever; with a reader, the
// bytes would go to whoever reads.  Both are refused at once.
TEST_F(WriteStringToFileTest, RefusesAFifoWithOrWithoutAReader) {
  const std::string path = folder_ + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  absl::Status status = WriteStringToFile(path, "data");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
  EXPECT_NE(status.message().find("is not a regular file"),
            absl::string_view::npos);

  // O_NONBLOCK lets this open return without a writer; once a reader holds the FIFO, the refusal
  // below cannot come from the lack of one.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  status = WriteStringToFile(path, "data");
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << status;
  char byte;
  // A result of 0 (end of file) or -1 (nothing to read yet) both show that no byte arrived.
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written
  ::close(reader);
}

TEST_F(WriteStringToFileTest, RefusesADeviceAndAFolder) {
  const std::string folder = folder_ + "/folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {std::string("/dev/null"), folder}) {
    absl::Status status = WriteStringToFile(path, "data");
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument)
        << path << ": " << status;
  }
}

TEST_F(WriteStringToFileTest, RefusesBadNamesAndMissingFolders) {
  EXPECT_EQ(WriteStringToFile("", "x").code(),
            absl::StatusCode::kInvalidArgument);
  // The three-byte name keeps its NUL; read as a C string it would name "a", so it must be refused
  // rather than written.
  EXPECT_EQ(WriteStringToFile(std::string("a\0b", 3), "x").code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(WriteStringToFile(folder_ + "/no/such/file", "x").code(),
            absl::StatusCode::kPermissionDenied);
}

// A file beyond the reader's limit is refused from its size on disk, before
// a byte is read: a sparse file of 6 GiB costs nothing to judge.
TEST_F(WriteStringToFileTest, ReadRefusesAFileBeyondItsLimitAtOnce) {
  const std::string path = folder_ + "/file";
  ASSERT_TRUE(WriteStringToFile(path, "").ok());
  // Extends the empty file to 6 << 30 = 6442450944 bytes without writing data; with the limit 1 <<
  // 30 = 1073741824 the read must fail from the size alone.
  ASSERT_EQ(::truncate(path.c_str(), int64_t{6} << 30), 0);
  absl::StatusOr<std::string> read = ReadFileToString(path, int64_t{1} << 30);
  ASSERT_EQ(read.status().code(), absl::StatusCode::kInvalidArgument)
      << read.status();
  EXPECT_EQ(read.status().message(),
            "\"" + path +
                "\" holds 6442450944 bytes; this reader takes files of at "
                "most 1073741824 bytes");

  ASSERT_TRUE(WriteStringToFile(path, "12345").ok());
  EXPECT_EQ(ReadFileToString(path, 5).value_or("?"), "12345");
  // The limit is inclusive: five bytes pass a limit of 5 but fail at 4 and at 0.
  EXPECT_EQ(ReadFileToString(path, 4).status().code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(ReadFileToString(path, 0).status().code(),
            absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(ReadFileToString(path).value_or("?"), "12345");
}

}  // namespace
}  // namespace velmora
