// One input through one reader, with the reader's promises checked. The libFuzzer targets and
// the regression tests share these, so a crash found by fuzzing replays as a plain test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/foundation/HostServices.h"

namespace zelto::fuzz {

using Bytes = std::span<const std::uint8_t>;

// A bundle folder and a preferences folder in a fresh temporary folder (in memory when
// /dev/shm is there), installed as the host's services while it lives.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::filesystem::path bundle() const { return root_ / "ZeltoWidget.appex"; }
  std::filesystem::path preferences() const { return root_ / "Preferences"; }

 private:
  std::filesystem::path root_;
  std::optional<foundation::ScopedHostServices> services_;
};

inline constexpr const char* kFuzzBundleIdentifier = "dev.zelto.fuzz.ZeltoWidget";

// Each returns what promise the input broke, or nothing.

// JSONSerialization on the bytes: accepted documents have an array or object at the top, are
// accepted again with fragments allowed, hold valid UTF-8 and finite numbers, nest at most
// 512 levels, and their trees agree with their sizes.
std::optional<std::string> checkJson(Bytes input);
// The bytes as a preference domain's file, read through a suite: typed reads agree with the
// stored kinds, a missing key reads as absent, and the domain written out again (as
// zelto-defaults does for every change) reads back unchanged, or is refused as a whole.
std::optional<std::string> checkPreferenceDomain(Bytes input, const Scratch& scratch);
// The bytes as Info.plist and as a string table of the bundle.
std::optional<std::string> checkInfoPlist(Bytes input, const Scratch& scratch);
// The input split into the information-dictionary value and the three store values, each of a
// type the input chooses, written as property lists; loadCurrentEntry reads the right store
// and keeps 0 <= available <= checked. Layout: four type bytes, then the group value, the
// running value and the name as length-prefixed parts, and the diagnostics value as the rest.
std::optional<std::string> checkLoadCurrentEntry(Bytes input, const Scratch& scratch);

// What a fuzz target returns for a checked input: a broken promise aborts, so libFuzzer keeps
// the input.
inline int verdict(const std::optional<std::string>& broken) {
  if (broken) {
    std::fprintf(stderr, "broken promise: %s\n", broken->c_str());
    std::abort();
  }
  return 0;
}

}  // namespace zelto::fuzz
