// libFuzzer target: Info.plist (and a string table) read through Bundle.
#include "harness/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelto::fuzz::Scratch scratch;
  return zelto::fuzz::verdict(zelto::fuzz::checkInfoPlist({data, size}, scratch));
}
