/*
 * Compares a rendered PNG with a golden PNG kept in the source tree. A pixel counts as differing
 * when any of its RGBA channels is off by more than 3, and the check passes while at most 0.5% of
 * pixels differ. With ZELTO_UPDATE_GOLDEN=1 the golden is overwritten and the check passes without
 * comparing. On a mismatch, the actual image and, when it was readable, the expected image are
 * copied under the build folder for inspection.
 */
#include "support/GoldenImage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/Files.h"

namespace zelto::render::testing {
namespace {

constexpr int kChannelTolerance = 3;
// For a 170×170 image, 0.005 × 28900 = 144.5 pixels may differ.
constexpr double kDifferingShare = 0.005;

using zelto::testing::readFile;
using zelto::testing::writeFile;

}  // namespace

ImageDifference compareImages(const RgbaImage& actual, const RgbaImage& expected,
                              int channelTolerance) {
  ImageDifference difference;
  difference.sameSize = actual.width == expected.width && actual.height == expected.height;
  // Images of different sizes return at once, with both counts left at 0.
  if (!difference.sameSize) return difference;
  // Each pixel takes four bytes, and alpha counts like any colour channel; only the largest
  // channel difference decides whether the pixel differs.
  for (size_t i = 0; i < actual.pixels.size(); i += 4) {
    int largest = 0;
    for (size_t c = 0; c < 4; ++c) {
      largest = std::max(largest, std::abs(actual.pixels[i + c] - expected.pixels[i + c]));
    }
    difference.largestChannelDifference = std::max(difference.largestChannelDifference, largest);
    if (largest > channelTolerance) ++difference.differingPixels;
  }
  return difference;
}

::testing::AssertionResult matchesGolden(std::string_view png, const std::string& name,
                                         std::string_view folder) {
  const std::filesystem::path golden =
      std::filesystem::path(ZELTO_SOURCE_DIR) / folder / (name + ".png");
  const char* update = std::getenv("ZELTO_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites the golden; any other value compares as usual.
  if (update != nullptr && std::string_view(update) == "1") {
    writeFile(golden, png);
    return ::testing::AssertionSuccess() << "rewrote " << golden;
  }

  std::string error;
  const auto actual = decodePng(png, &error);
  if (!actual) return ::testing::AssertionFailure() << "rendered image: " << error;
  // readFile returns an empty string for a missing golden, so decoding fails and the message
  // suggests creating it.
  const std::string expectedBytes = readFile(golden);
  const auto expected = decodePng(expectedBytes, &error);

  std::ostringstream why;
  if (!expected) {
    why << "golden " << golden << " unreadable (" << error
        << "); run with ZELTO_UPDATE_GOLDEN=1 to create it";
  } else {
    const ImageDifference d = compareImages(*actual, *expected, kChannelTolerance);
    // The allowance comes from the actual image's size; a size mismatch fails whatever the count.
    const double allowed = kDifferingShare * actual->width * actual->height;
    if (d.sameSize && static_cast<double>(d.differingPixels) <= allowed) {
      return ::testing::AssertionSuccess();
    }
    if (!d.sameSize) {
      why << "size " << actual->width << "x" << actual->height << " differs from golden "
          << expected->width << "x" << expected->height;
    } else {
      why << d.differingPixels << " pixels differ (allowed " << allowed
          << "), largest channel difference " << d.largestChannelDifference;
    }
  }
  const std::filesystem::path out =
      std::filesystem::path(ZELTO_BINARY_DIR) / "golden-mismatches" / folder;
  // The copies land in golden-mismatches/<folder> under the build folder, mirroring the golden's
  // folder.
  writeFile(out / (name + ".actual.png"), png);
  why << "\n  actual:   " << (out / (name + ".actual.png")).string();
  // The expected copy is written only when the golden decoded.
  if (expected) {
    writeFile(out / (name + ".expected.png"), expectedBytes);
    why << "\n  expected: " << (out / (name + ".expected.png")).string();
  }
  return ::testing::AssertionFailure() << why.str();
}

}  // namespace zelto::render::testing
