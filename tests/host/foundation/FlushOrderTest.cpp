// The atomic writer's promises, seen at the system calls: the temporary file reaches the disk
// before it is renamed over the target, and the process's umask is never changed (other
// threads would create files with it meanwhile). This program stands in for fsync, rename and
// umask (its own definitions take the place of the C library's) to record the calls.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/foundation/FileIO.h"
#include "support/FoundationTestSupport.h"

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> recorded;
  return recorded;
}

std::string pathOf(int fd) {
  char target[4096] = {};
  const auto length =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

extern "C" int fsync(int fd) {
  calls().push_back("fsync " + pathOf(fd));
  using Fsync = int (*)(int);
  static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
  calls().push_back(std::string("rename ") + from);
  using Rename = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

extern "C" mode_t umask(mode_t mask) {
  calls().push_back("umask");
  using Umask = mode_t (*)(mode_t);
  static const auto real = reinterpret_cast<Umask>(::dlsym(RTLD_NEXT, "umask"));
  return real(mask);
}

namespace zelto::foundation {
namespace {

TEST(FlushOrder, TheTemporaryFileIsOnDiskBeforeItIsRenamed) {
  testing::TemporaryFolder folder;
  const auto file = folder.path() / "domain.plist";
  calls().clear();
  ASSERT_TRUE(writeFileAtomically(file, "bytes"));
  // fsync of the temporary file, its rename, then fsync of the folder.
  ASSERT_EQ(calls().size(), 3u) << ::testing::PrintToString(calls());
  const std::string temporary = calls()[1].substr(std::string("rename ").size());
  EXPECT_TRUE(temporary.starts_with((folder.path() / ".domain.plist.").string())) << temporary;
  EXPECT_EQ(calls()[0], "fsync " + temporary);
  EXPECT_EQ(calls()[2], "fsync " + folder.path().string());

  // Output that is made again anyway is only renamed.
  calls().clear();
  ASSERT_TRUE(writeFileAtomically(file, "other", nullptr, FileDurability::replaceOnly));
  ASSERT_EQ(calls().size(), 1u) << ::testing::PrintToString(calls());
  EXPECT_TRUE(calls()[0].starts_with("rename ")) << calls()[0];
}

TEST(FlushOrder, ANewFileIsMadeWithoutTouchingTheUmask) {
  testing::TemporaryFolder folder;
  calls().clear();
  for (const char* name : {"first", "second"}) {
    ASSERT_TRUE(writeFileAtomically(folder.path() / name, "bytes"));
  }
  for (const auto& call : calls()) EXPECT_NE(call, "umask");
}

}  // namespace
}  // namespace zelto::foundation
