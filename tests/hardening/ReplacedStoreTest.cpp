// The store file replaced while the widget reads it: every read shows one written state, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "host/foundation/PreferenceDomain.h"
#include "model/SharedStateReader.h"
#include "support/FoundationTestSupport.h"

namespace zelto {
namespace {

using foundation::Data;
using foundation::PropertyList;
using foundation::PropertyListFormat;
using testing::dictionary;

constexpr const char* kGroup = "group.dev.zelto.replaced";

struct State {
  bool isRunning;
  std::string strategyName;
  std::string diagnostics;
  std::int64_t availableServices;
  std::int64_t checkedServices;
  PropertyListFormat format;

  PropertyList values() const {
    return dictionary({{kRunningKey, PropertyList::boolean(isRunning)},
                       {kStrategyNameKey, PropertyList::string(strategyName)},
                       {kDiagnosticsKey, PropertyList::data(Data::fromString(diagnostics))}});
  }
  bool matches(const ZeltoWidgetEntry& entry) const {
    return entry.isRunning == isRunning && entry.strategyName == strategyName &&
           entry.availableServices == availableServices && entry.checkedServices == checkedServices;
  }
};

// States that differ in every field, in both formats, and in size, so that a mix of two shows.
std::vector<State> states() {
  std::string many = "[";
  for (int i = 0; i < 400; ++i) many += std::string(i ? "," : "") + R"({"status":"partial"})";
  many += "]";
  return {
      {true, "Alpha", R"([{"status":"reachable"},{"status":"blocked"}])", 1, 2,
       PropertyListFormat::xml},
      {false, "Beta", "[]", 0, 0, PropertyListFormat::binary},
      {true, std::string(3000, 'g'), many, 400, 400, PropertyListFormat::binary},
      {false, "Дельта", R"([{},{},{"status":"reachable"}])", 1, 3, PropertyListFormat::xml},
  };
}

class ReplacedStore : public testing::HostFixture {
 protected:
  ReplacedStore() {
    writeInfo(dictionary({{"CFBundleIdentifier", PropertyList::string("dev.zelto.replaced")},
                          {kAppGroupIdentifierKey, PropertyList::string(kGroup)}}));
  }

  // Runs `write(i)` for i = 0, 1, ... on another thread while the widget reads, until there
  // were at least 200 reads and 20 writes, and returns what the reads showed.
  template <typename Write>
  std::vector<ZeltoWidgetEntry> readWhileWriting(Write write) {
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
      for (int i = 0; !stop.load(); ++i) {
        write(i);
        writes.store(i + 1);
      }
    });
    std::vector<ZeltoWidgetEntry> entries;
    while (writes.load() < 1) std::this_thread::yield();
    while (entries.size() < 200 || writes.load() < 20) entries.push_back(loadCurrentEntry());
    stop.store(true);
    writer.join();
    return entries;
  }
};

TEST_F(ReplacedStore, EveryReadDuringAtomicReplacementShowsOneWrittenState) {
  const auto kStates = states();
  const auto entries = readWhileWriting([&](int i) {
    const State& state = kStates[static_cast<std::size_t>(i) % kStates.size()];
    std::string error;
    ASSERT_TRUE(
        foundation::writePreferenceDomain(domainFile(kGroup), state.values(), state.format, &error))
        << error;
  });
  std::vector<int> seen(kStates.size());
  for (const auto& entry : entries) {
    int match = -1;
    for (std::size_t s = 0; s < kStates.size(); ++s) {
      if (kStates[s].matches(entry)) match = static_cast<int>(s);
    }
    ASSERT_GE(match, 0) << "a read showed a state nobody wrote: " << entry.isRunning << " "
                        << entry.strategyName.substr(0, 20) << " " << entry.availableServices << "/"
                        << entry.checkedServices;
    ++seen[static_cast<std::size_t>(match)];
  }
  EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; }), 2);
}

// A writer that rewrites the file in place (no rename) can be caught halfway; such a read must
// still end in a written state or in the empty store's defaults, never in a mix.
TEST_F(ReplacedStore, ReadsDuringInPlaceRewritesShowAWrittenStateOrTheDefaults) {
  const auto kStates = states();
  std::vector<std::string> files;
  for (const auto& state : kStates) {
    files.push_back(
        *foundation::PropertyListSerialization::dataWithPropertyList(state.values(), state.format));
  }
  const auto entries = readWhileWriting([&](int i) {
    std::ofstream out(domainFile(kGroup), std::ios::binary | std::ios::trunc);
    const std::string& bytes = files[static_cast<std::size_t>(i) % files.size()];
    // Two writes, so that a reader can see the first half alone.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    out.flush();
    out.write(bytes.data() + bytes.size() / 2,
              static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
  });
  const State kDefaults{false, kDefaultStrategyName, "", 0, 0, PropertyListFormat::xml};
  for (const auto& entry : entries) {
    const bool known =
        kDefaults.matches(entry) || std::any_of(kStates.begin(), kStates.end(),
                                                [&](const State& s) { return s.matches(entry); });
    ASSERT_TRUE(known) << "a read showed a mix: " << entry.isRunning << " "
                       << entry.strategyName.substr(0, 20) << " " << entry.availableServices << "/"
                       << entry.checkedServices;
  }
}

}  // namespace
}  // namespace zelto
