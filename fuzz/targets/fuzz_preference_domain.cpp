// libFuzzer target: A preference domain's file read through a suite, with typed reads.
#include <cstdio>
#include <cstdlib>

#include "harness/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelto::fuzz::Scratch scratch;
  const zelto::fuzz::Bytes input(data, size);
  if (const auto broken = zelto::fuzz::checkPreferenceDomain(input, scratch)) {
    std::fprintf(stderr, "broken promise: %s\n", broken->c_str());
    std::abort();
  }
  return 0;
}
