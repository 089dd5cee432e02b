// libFuzzer target: A preference domain's file read through a suite, with typed reads.
#include "harness/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelto::fuzz::Scratch scratch;
  return zelto::fuzz::verdict(zelto::fuzz::checkPreferenceDomain({data, size}, scratch));
}
