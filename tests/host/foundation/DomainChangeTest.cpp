#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/foundation/FileIO.h"
#include "host/foundation/PreferenceDomain.h"
#include "support/FoundationTestSupport.h"

namespace zelto::foundation {
namespace {

using testing::dictionary;
using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;
using testing::writePropertyList;

// A user id that owns nothing on the machine; only root can give files to it.
constexpr uid_t kOtherUser = 54321;

PropertyList one(const char* key, std::int64_t value) {
  return dictionary({{key, PropertyList::integer(value)}});
}

PropertyList domainAt(const std::filesystem::path& file) {
  auto contents = readPreferenceDomain(file);
  EXPECT_EQ(contents.state, PreferenceDomainState::loaded) << file << ": " << contents.error;
  return contents.values;
}

class DomainChangeTest : public ::testing::Test {
 protected:
  std::filesystem::path folder(const char* name) const { return scratch_.path() / name; }
  std::filesystem::path file(const char* folderName, const char* domain = "d") const {
    return preferenceDomainPath(folder(folderName), domain);
  }
  std::optional<PreferenceDomainChange> begin(const char* folderName, std::string* error) {
    PreferenceDomainChange::Options options;
    options.lockWait = std::chrono::milliseconds(0);
    return PreferenceDomainChange::begin(folder(folderName), "d", options, error);
  }

  TemporaryFolder scratch_;
};

// A domain reached through a link is the file it leads to: that file is locked, read and
// replaced, even when the link is pointed elsewhere in between.
TEST_F(DomainChangeTest, ALinkedDomainIsResolvedOnce) {
  writePropertyList(file("a"), one("a", 1));
  writePropertyList(file("c"), one("c", 1));
  std::filesystem::create_directories(folder("b"));
  std::filesystem::create_symlink("../a/d.plist", file("b"));
  std::string error;
  auto change = begin("b", &error);
  ASSERT_TRUE(change) << error;
  EXPECT_EQ(change->contents().values, one("a", 1));
  std::filesystem::remove(file("b"));
  std::filesystem::create_symlink("../c/d.plist", file("b"));
  ASSERT_TRUE(change->replace(one("a", 2), PropertyListFormat::binary, &error)) << error;
  EXPECT_EQ(domainAt(file("a")), one("a", 2));
  EXPECT_EQ(domainAt(file("c")), one("c", 1));
}

// Another writer that replaced (or made) the file since it was read wins; this change fails
// with "nothing was changed" and writes nothing.
TEST_F(DomainChangeTest, AFileReplacedSinceItWasReadIsNotOverwritten) {
  const struct {
    const char* name;
    bool existsFirst;
  } kCases[] = {{"replaced", true}, {"created", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder("a"));
    std::filesystem::create_directories(folder("a"));
    if (c.existsFirst) writePropertyList(file("a"), one("old", 1));
    std::string error;
    auto change = begin("a", &error);
    ASSERT_TRUE(change) << error;
    ASSERT_TRUE(writeFileAtomically(file("a"), *PropertyListSerialization::dataWithPropertyList(
                                                   one("other", 1), PropertyListFormat::xml)));
    EXPECT_FALSE(change->replace(one("mine", 1), PropertyListFormat::xml, &error));
    EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;
    EXPECT_EQ(domainAt(file("a")), one("other", 1));
    if (c.existsFirst) {
      EXPECT_FALSE(change->remove(&error));
      EXPECT_TRUE(std::filesystem::exists(file("a")));
    }
  }
}

// The folder itself is locked: a second change waits a bounded time, says so once, and the
// folder holds nothing but domains afterwards.
TEST_F(DomainChangeTest, TheLockWaitIsBoundedAndLeavesNoFiles) {
  std::filesystem::create_directories(folder("a"));
  std::string error;
  auto held = PreferenceDomainLock::acquire(folder("a"), std::chrono::milliseconds(0), {}, &error);
  ASSERT_TRUE(held) << error;
  int told = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(PreferenceDomainLock::acquire(
      folder("a"), std::chrono::milliseconds(80), [&] { ++told; }, &error));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(80));
  EXPECT_EQ(told, 1);
  EXPECT_NE(error.find("nothing was changed"), std::string::npos) << error;
  held.reset();
  EXPECT_TRUE(PreferenceDomainLock::acquire(folder("a"), std::chrono::milliseconds(0), {}, &error));
  EXPECT_TRUE(std::filesystem::is_empty(folder("a")));

  // A change of a domain in a missing folder makes neither the folder nor a lock.
  PreferenceDomainChange::Options options;
  options.createFolder = false;
  auto change = PreferenceDomainChange::begin(folder("none"), "d", options, &error);
  ASSERT_TRUE(change) << error;
  EXPECT_EQ(change->contents().state, PreferenceDomainState::missing);
  EXPECT_FALSE(std::filesystem::exists(folder("none")));
}

// A link out of the preferences folder is followed only when the caller owns it; links inside
// the folder are followed whoever made them.
TEST_F(DomainChangeTest, LinksOfAnotherUserOutOfTheFolderAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  writePropertyList(file("secret"), one("root", 1));
  writePropertyList(file("a", "inside"), one("inside", 1));
  const struct {
    const char* name;
    const char* target;
    bool othersLink;
    bool followed;
  } kCases[] = {
      {"own link out", "../secret/d.plist", false, true},
      {"other's link out", "../secret/d.plist", true, false},
      {"other's link inside", "inside.plist", true, true},
      {"other's link out through a link inside", "hop.plist", true, false},
  };
  std::filesystem::create_symlink("../secret/d.plist", file("a", "hop"));
  ASSERT_EQ(::lchown(file("a", "hop").c_str(), kOtherUser, kOtherUser), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file("a"));
    std::filesystem::create_symlink(c.target, file("a"));
    if (c.othersLink) {
      ASSERT_EQ(::lchown(file("a").c_str(), kOtherUser, kOtherUser), 0);
    }
    std::string error;
    const auto resolved = resolvePreferenceDomainFile(folder("a"), "d", &error);
    EXPECT_EQ(resolved.has_value(), c.followed) << error;
    if (!c.followed) {
      EXPECT_NE(error.find("refusing to follow"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(domainAt(file("secret")), one("root", 1));
}

// Only a file whose bytes were read and hold no dictionary may be forced over; one that could
// not be read at all may hold a good domain.
TEST_F(DomainChangeTest, OnlyAFileThatWasReadIsNotADictionary) {
  std::filesystem::create_directories(folder("a"));
  writeFile(file("a", "text"), "not a property list");
  writePropertyList(file("a", "list"), PropertyList::array({}));
  std::filesystem::create_directories(file("a", "folder"));
  const struct {
    const char* domain;
    PreferenceDomainState state;
    bool notADictionary;
  } kCases[] = {
      {"text", PreferenceDomainState::unreadable, true},
      {"list", PreferenceDomainState::unreadable, true},
      {"folder", PreferenceDomainState::unreadable, false},
      {"missing", PreferenceDomainState::missing, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.domain);
    const auto contents = readPreferenceDomain(file("a", c.domain));
    EXPECT_EQ(contents.state, c.state);
    EXPECT_EQ(contents.notADictionary, c.notADictionary);
  }
}

}  // namespace
}  // namespace zelto::foundation
