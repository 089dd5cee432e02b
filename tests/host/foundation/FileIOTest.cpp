#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "host/foundation/FileDescriptor.h"
#include "host/foundation/FileIO.h"
#include "support/FoundationTestSupport.h"

namespace zelto::foundation {
namespace {

using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

TEST(FileIO, ReadsRegularFilesUpToTheCap) {
  TemporaryFolder folder;
  const auto file = folder.path() / "f";
  writeFile(file, "hello");
  EXPECT_EQ(readRegularFile(file, 5), "hello");
  std::string error;
  EXPECT_FALSE(readRegularFile(file, 4, &error));
  EXPECT_NE(error.find("larger"), std::string::npos);
  writeFile(file, "");
  EXPECT_EQ(readRegularFile(file, 5), "");
}

// Large files are read into memory of another kind than small ones; every byte must come back
// on both sides of that line, and the cap must hold there too.
TEST(FileIO, ReadsLargeFilesWholeOnEitherSideOfTheLargeBufferSize) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  TemporaryFolder folder;
  const auto file = folder.path() / "f";
  for (const std::size_t size : {2 * kMiB - 2, 2 * kMiB - 1, 2 * kMiB, 5 * kMiB + 123}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    writeFile(file, bytes);
    const auto data = readRegularFileData(file, size);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->stringView() == bytes);
    std::string error;
    EXPECT_FALSE(readRegularFileData(file, size - 1, &error));
    EXPECT_NE(error.find("larger"), std::string::npos);
  }
}

TEST(FileIO, RefusesSpecialFilesWithoutBlocking) {
  TemporaryFolder folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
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
  EXPECT_FALSE(writeFileAtomically(folder.path() / "missing" / "f", "x"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // f.plist and dir
  EXPECT_EQ(readFile(file), "three");
}

// Writing what the file already holds replaces nothing, so whoever watches it sees no change.
TEST(FileIO, TheSameBytesAgainLeaveTheFileAlone) {
  TemporaryFolder folder;
  const auto file = folder.path() / "f.plist";
  const auto inode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_ino;
  };
  ASSERT_TRUE(writeFileAtomically(file, "same"));
  const auto first = inode();
  ASSERT_TRUE(writeFileAtomically(file, "same"));
  EXPECT_EQ(inode(), first) << "the same bytes replaced the file";
  ASSERT_TRUE(writeFileAtomically(file, "sane"));  // as long, other bytes
  EXPECT_NE(inode(), first);
  EXPECT_EQ(readFile(file), "sane");
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Devices and FIFOs given as outputs are written into or refused, never replaced by a file.
TEST(FileIO, SpecialTargetsAreWrittenIntoOrRefusedNeverReplaced) {
  TemporaryFolder folder;
  const auto device = folder.path() / "null";
  const auto disk = folder.path() / "disk";
  // The numbers of the discarding device and of a loop disk; the nodes live in the scratch folder.
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
      ::mknod(disk.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0) {
    GTEST_SKIP() << "making device nodes needs root";
  }
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("null", folder.path() / "to-null");
  const auto before = entries(folder.path());
  const struct {
    const char* name;
    std::filesystem::path path;
    SpecialTargets special;
    bool written;
    mode_t type;
  } kCases[] = {
      {"device", device, SpecialTargets::writeInto, true, S_IFCHR},
      {"link to a device", folder.path() / "to-null", SpecialTargets::writeInto, true, S_IFCHR},
      {"device, refused", device, SpecialTargets::refuse, false, S_IFCHR},
      {"FIFO nobody reads", fifo, SpecialTargets::writeInto, false, S_IFIFO},
      {"FIFO, refused", fifo, SpecialTargets::refuse, false, S_IFIFO},
      {"block device", disk, SpecialTargets::writeInto, false, S_IFBLK},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(
        writeFileAtomically(c.path, "png bytes", &error, FileDurability::replaceOnly, c.special),
        c.written)
        << error;
    EXPECT_EQ(c.written, error.empty()) << error;
    struct stat info {};
    ASSERT_EQ(::stat(c.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, c.type);
  }
  EXPECT_EQ(entries(folder.path()), before);  // no temporary file left behind

  // A FIFO with a reader gets the bytes.
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[64];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
  });
  bool written = false;
  for (int attempt = 0; attempt < 1000 && !written; ++attempt) {
    written = writeFileAtomically(fifo, "through", nullptr, FileDurability::replaceOnly);
    if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received, "through");
}

// A symbolic link is followed: what it leads to is replaced atomically, and the link stays.
TEST(FileIO, SymbolicLinksAreFollowedAndTheirTargetReplacedAtomically) {
  TemporaryFolder folder;
  std::filesystem::create_directory(folder.path() / "real");
  const auto target = folder.path() / "real" / "card.png";
  writeFile(target, "old");
  std::filesystem::create_hard_link(target, folder.path() / "old-bytes");
  std::filesystem::create_symlink("real/card.png", folder.path() / "card.png");
  std::filesystem::create_symlink("card.png", folder.path() / "chain.png");
  ASSERT_TRUE(writeFileAtomically(folder.path() / "chain.png", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "card.png"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "chain.png"));
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(readFile(folder.path() / "old-bytes"), "old");  // replaced, not rewritten in place

  std::filesystem::create_symlink("real/made.png", folder.path() / "dangling.png");
  ASSERT_TRUE(writeFileAtomically(folder.path() / "dangling.png", "made"));
  EXPECT_EQ(readFile(folder.path() / "real" / "made.png"), "made");

  std::filesystem::create_symlink("loop", folder.path() / "loop");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(folder.path() / "loop", "x", &error));
  EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "loop"));
}

// New files take 0666 less the umask, and the process's umask is the same after each write:
// a program that changes it, even for a moment, races its other threads.
TEST(FileIO, NewFilesFollowTheUmaskWithoutChangingIt) {
  TemporaryFolder folder;
  const struct {
    mode_t umask;
    mode_t expected;
  } kCases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  const mode_t saved = ::umask(022);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.umask);
    ::umask(c.umask);
    for (const char* name : {"first", "second"}) {
      const auto file = folder.path() / (std::to_string(c.umask) + name);
      ASSERT_TRUE(writeFileAtomically(file, "x"));
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.expected) << name;
      const mode_t now = ::umask(c.umask);
      EXPECT_EQ(now, c.umask) << name;
    }
  }
  ::umask(saved);
}

// A replaced file keeps its owner and group and its mode, but never the set-user-ID and
// set-group-ID bits.
TEST(FileIO, ReplacedFilesKeepTheirOwnerButNotTheirSetIdBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TemporaryFolder folder;
  const auto file = folder.path() / "f";
  writeFile(file, "old");
  ASSERT_EQ(::chown(file.c_str(), 54321, 54322), 0);
  ASSERT_EQ(::chmod(file.c_str(), 06750), 0);
  ASSERT_TRUE(writeFileAtomically(file, "new"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 54321u);
  EXPECT_EQ(info.st_gid, 54322u);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(readFile(file), "new");
}

// Told not to follow links, the writer replaces the link itself and leaves its target alone.
TEST(FileIO, ALinkCanBeReplacedInsteadOfFollowed) {
  TemporaryFolder folder;
  writeFile(folder.path() / "elsewhere", "theirs");
  std::filesystem::create_symlink("elsewhere", folder.path() / "card.png");
  AtomicWriteOptions options;
  options.followLinks = false;
  ASSERT_TRUE(writeFileAtomically(folder.path() / "card.png", "card", options));
  EXPECT_FALSE(std::filesystem::is_symlink(folder.path() / "card.png"));
  EXPECT_EQ(readFile(folder.path() / "card.png"), "card");
  EXPECT_EQ(readFile(folder.path() / "elsewhere"), "theirs");
}

// A program started with its standard descriptors closed gets /dev/null in their place, so the
// next file it opens is never taken for standard error.
TEST(FileIO, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(0);
    ::close(2);
    openStandardDescriptors();
    const int next = ::open("/dev/zero", O_RDONLY);
    char target[64] = {};
    const bool ok = ::readlink("/proc/self/fd/2", target, sizeof target - 1) > 0 &&
                    std::string(target) == "/dev/null" && ::fcntl(0, F_GETFD) >= 0 && next > 2;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Each descriptor is closed exactly once, by whoever holds it last.
TEST(FileDescriptor, ClosesWhatItHoldsOnceWhereverItIsMoved) {
  const auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) >= 0; };
  const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(isOpen(first) && isOpen(second));
  {
    FileDescriptor held(first);
    FileDescriptor moved(std::move(held));
    EXPECT_FALSE(held.valid());
    EXPECT_EQ(moved.get(), first);
    FileDescriptor other(second);
    other = std::move(moved);  // closes `second`, takes `first`
    EXPECT_FALSE(isOpen(second));
    EXPECT_TRUE(isOpen(first));
    other.reset(other.get());  // the same descriptor again is kept, not closed
    EXPECT_TRUE(isOpen(first));
  }
  EXPECT_FALSE(isOpen(first));
}

}  // namespace
}  // namespace zelto::foundation
