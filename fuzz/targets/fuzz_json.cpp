// libFuzzer target: JSONSerialization on arbitrary bytes.
#include "harness/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return zelto::fuzz::verdict(zelto::fuzz::checkJson({data, size}));
}
