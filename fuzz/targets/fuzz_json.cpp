// libFuzzer target: JSONSerialization on arbitrary bytes.
#include <cstdio>
#include <cstdlib>

#include "harness/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zelto::fuzz::Bytes input(data, size);
  if (const auto broken = zelto::fuzz::checkJson(input)) {
    std::fprintf(stderr, "broken promise: %s\n", broken->c_str());
    std::abort();
  }
  return 0;
}
