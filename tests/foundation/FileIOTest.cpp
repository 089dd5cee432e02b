/*
 * Tests readRegularFile and writeFileAtomically in a temporary folder. It checks the size cap and
 * the failures on special or missing files, each with a message. It also checks that replacing a
 * file keeps its mode, and that a failed atomic write leaves the old contents and no stray
 * temporary behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/FoundationTestSupport.h"
#include "host/foundation/FileIO.h"

namespace zelto::foundation {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

TEST(FileIO, ReadsRegularFilesUpToTheCap) {
  TemporaryFolder folder;
  const auto file = folder.path() / "f";
  writeFile(file, "hello");
  // The cap is inclusive: a 5-byte file reads with a cap of 5 and fails with a cap of 4.
  EXPECT_EQ(readRegularFile(file, 5), "hello");
  std::string error;
  EXPECT_FALSE(readRegularFile(file, 4, &error));
  EXPECT_NE(error.find("larger"), std::string::npos);
  writeFile(file, "");
  // An empty file reads as an empty string, not as a failure.
  EXPECT_EQ(readRegularFile(file, 5), "");
}

TEST(FileIO, RefusesSpecialFilesWithoutBlocking) {
  TemporaryFolder folder;
  const auto fifo = folder.path() / "fifo";
  // A FIFO with no writer would block an ordinary open for reading, so this case finishes only if
  // readRegularFile refuses it first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero behind a link never ends, so reading it up to the 1 MiB cap would otherwise fill
  // memory; it must be refused as not a regular file.
  std::filesystem::create_symlink("/dev/zero", folder.path() / "zero");
  const struct {
    const char* name;
    std::filesystem::path path;
  } kCases[] = {
      {"directory", folder.path()},
      {"fifo", fifo},
      {"symlink to a device", folder.path() / "zero"},
      {"missing", folder.path() / "missing"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(readRegularFile(c.path, 1 << 20, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(FileIO, WritesAtomicallyAndKeepsTheOldFileOnFailure) {
  TemporaryFolder folder;
  const auto file = folder.path() / "f.plist";
  ASSERT_TRUE(writeFileAtomically(file, "one"));
  ASSERT_TRUE(writeFileAtomically(file, "two"));
  EXPECT_EQ(readFile(file), "two");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(writeFileAtomically(file, "three"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // A path that is a folder cannot be replaced: the write fails and leaves no temporary.
  std::filesystem::create_directory(folder.path() / "dir");
  writeFile(folder.path() / "dir" / "inside", "x");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(folder.path() / "dir", "x", &error));
  EXPECT_FALSE(error.empty());
  // A missing parent folder also fails, and this case passes no error pointer.
  EXPECT_FALSE(writeFileAtomically(folder.path() / "missing" / "f", "x"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  // Only the two entries made here remain, so neither failed write left a temporary file beside
  // them.
  EXPECT_EQ(entries, 2);  // f.plist and dir
  EXPECT_EQ(readFile(file), "three");
}

}  // namespace
}  // namespace zelto::foundation
