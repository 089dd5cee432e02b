#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/foundation/StoreWatch.h"
#include "support/Files.h"

namespace zelto::foundation {
namespace {

// A domain written just before it was read holds nothing new. File systems that stamp a change
// finer than the coarse clock (once its time was looked at) put such a write after a read time
// taken from that clock, and each start then refreshed a second time for nothing.
TEST(StoreWatch, ADomainWrittenJustBeforeItWasReadIsNoChange) {
  const testing::TemporaryFolder folder;
  const auto file = folder.path() / "domain.plist";
  const auto now = StoreWatch::Clock::now();
  for (int write = 0; write < 5; ++write) {
    SCOPED_TRACE(write);
    struct stat info {};
    ::stat(file.c_str(), &info);  // asks for the next change to be stamped finely, where it can
    testing::writeFile(file, "<plist version=\"1.0\"><dict/></plist>" + std::to_string(write));
    StoreWatch watch(folder.path());
    watch.setDomains({"domain"}, StoreWatch::readTime(), now);
    EXPECT_EQ(watch.dueAt(), std::nullopt);
    EXPECT_FALSE(watch.check(now));
  }
}

}  // namespace
}  // namespace zelto::foundation
