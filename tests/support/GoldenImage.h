// Screenshot comparison against checked-in PNGs, with a tolerance for anti-aliasing noise.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/render/Image.h"

namespace zelto::render::testing {

struct ImageDifference {
  bool sameSize = false;
  int largestChannelDifference = 0;
  long differingPixels = 0;  // pixels with a channel off by more than the tolerance
};

ImageDifference compareImages(const RgbaImage& actual, const RgbaImage& expected,
                              int channelTolerance);

// Compares encoded `png` with <folder>/<name>.png (folder relative to the source tree). With
// ZELTO_UPDATE_GOLDEN=1 the
// golden is rewritten instead. On a mismatch both images are written to the build folder and
// their paths are part of the failure message.
::testing::AssertionResult matchesGolden(std::string_view png, const std::string& name,
                                         std::string_view folder = "tests/host/render/golden");

}  // namespace zelto::render::testing
