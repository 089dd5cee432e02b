// libFuzzer target: loadCurrentEntry over a bundle and store that the input describes.
#include "harness/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelto::fuzz::Scratch scratch;
  return zelto::fuzz::verdict(zelto::fuzz::checkLoadCurrentEntry({data, size}, scratch));
}
