// libFuzzer target: Info.plist (and a string table) read through Bundle.
#include <cstdio>
#include <cstdlib>

#include "harness/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelto::fuzz::Scratch scratch;
  const zelto::fuzz::Bytes input(data, size);
  if (const auto broken = zelto::fuzz::checkInfoPlist(input, scratch)) {
    std::fprintf(stderr, "broken promise: %s\n", broken->c_str());
    std::abort();
  }
  return 0;
}
