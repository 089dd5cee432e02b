// Pixels in memory and their PNG form, so callers and tests need no image library of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::render {

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* pixel(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                   4];
  }
};

std::optional<std::string> encodePng(const RgbaImage& image, std::string* error);
std::optional<RgbaImage> decodePng(std::string_view bytes, std::string* error);

}  // namespace zelto::render
