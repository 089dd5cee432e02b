// Replays the fuzz targets' seeds and every input kept in fuzz/regressions through the same
// checks, so a fault found by fuzzing stays fixed in every build, sanitized or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "harness/FuzzChecks.h"

namespace zelto {
namespace {

using fuzz::Bytes;

// Lists only the regular files directly in the folder. A missing folder sets ec and gives an empty
// list instead of throwing, so a target without a regressions folder still runs.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// Reads the whole file as raw bytes; an unreadable file gives an empty string.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, SeedsAndRegressionsKeepEveryPromise) {
  const std::filesystem::path source = ZELTO_SOURCE_DIR;
  const std::filesystem::path regressions = source / "fuzz" / "regressions";
  const std::filesystem::path plists = source / "fuzz" / "corpus" / "plist";
  const std::filesystem::path json = std::filesystem::path(ZELTO_CONFORMANCE_DIR) / "json";
  // Shared by the three checks that take it, each lambda capturing it by reference.
  const fuzz::Scratch scratch;
  using Check = std::function<std::optional<std::string>(Bytes)>;
  const struct {
    const char* target;
    std::vector<std::filesystem::path> seeds;
    Check check;
  } kTargets[] = {
      {"json", {json / "test_parsing"}, [](Bytes b) { return fuzz::checkJson(b); }},
      {"preference_domain",
       {plists},
       [&](Bytes b) { return fuzz::checkPreferenceDomain(b, scratch); }},
      {"info_plist", {plists}, [&](Bytes b) { return fuzz::checkInfoPlist(b, scratch); }},
      {"load_current_entry",
       {source / "fuzz" / "corpus" / "entry"},
       [&](Bytes b) { return fuzz::checkLoadCurrentEntry(b, scratch); }},
  };
  for (const auto& target : kTargets) {
    // Each target replays its seed folders plus its own folder under fuzz/regressions, named by
    // the target string.
    auto folders = target.seeds;
    folders.push_back(regressions / target.target);
    std::size_t replayed = 0;
    for (const auto& folder : folders) {
      for (const auto& file : filesIn(folder)) {
        SCOPED_TRACE(std::string(target.target) + ": " + file.string());
        const std::string bytes = readAll(file);
        const auto broken =
            target.check(Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // A check returns a message when an input breaks one of its promises, and nothing when
        // every promise holds.
        EXPECT_FALSE(broken) << *broken;
        ++replayed;
      }
    }
    // Guards against a wrong source path, which would otherwise make every target pass by
    // replaying nothing.
    EXPECT_GT(replayed, 0u) << target.target << " has no seeds";
  }
}

}  // namespace
}  // namespace zelto
