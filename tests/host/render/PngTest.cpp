#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "host/render/CairoImage.h"
#include "host/render/Image.h"

namespace zelto::render {
namespace {

// A surface drawn by `paint`, flushed.
cairo_surface_t* surface(cairo_format_t format, int width, int height,
                         const std::function<void(cairo_t*)>& paint) {
  cairo_surface_t* made = cairo_image_surface_create(format, width, height);
  cairo_t* cr = cairo_create(made);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(made);
  return made;
}

void noise(cairo_surface_t* target, std::uint32_t seed) {
  std::mt19937 random(seed);
  const int stride = cairo_image_surface_get_stride(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  for (int y = 0; y < cairo_image_surface_get_height(target); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < cairo_image_surface_get_width(target); ++x) {
      // Premultiplied: no channel above the alpha.
      const auto a = static_cast<std::uint32_t>(random() % 256);
      const auto below = [&] { return static_cast<std::uint32_t>(random() % (a + 1)); };
      row[x] = a << 24 | below() << 16 | below() << 8 | below();
    }
  }
  cairo_surface_mark_dirty(target);
}

// The PNG made from a surface row by row is byte for byte the one made from its whole straight
// copy, which is libspng's own encoding; and it decodes to that copy.
TEST(SurfacePng, IsTheWholeImagesPngByteForByte) {
  const struct {
    const char* name;
    cairo_format_t format;
    int width, height;
    std::function<void(cairo_t*)> paint;
  } kCases[] = {
      {"card-like, antialiased edge", CAIRO_FORMAT_ARGB32, 510, 510,
       [](cairo_t* cr) {
         cairo_arc(cr, 255, 255, 250, 0, 2 * M_PI);
         cairo_set_source_rgba(cr, 0.025, 0.025, 0.045, 1);
         cairo_fill(cr);
       }},
      {"one clear pixel", CAIRO_FORMAT_ARGB32, 1, 1, [](cairo_t*) {}},
      {"odd width, half covered", CAIRO_FORMAT_ARGB32, 7, 3,
       [](cairo_t* cr) {
         cairo_set_source_rgba(cr, 0.9, 0.2, 0.4, 0.5);
         cairo_paint(cr);
       }},
      {"opaque format", CAIRO_FORMAT_RGB24, 33, 9,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.1, 0.7, 0.3);
         cairo_paint(cr);
       }},
      {"noise, many IDAT chunks", CAIRO_FORMAT_ARGB32, 301, 203,
       [](cairo_t* cr) { noise(cairo_get_target(cr), 7); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    cairo_surface_t* drawn = surface(c.format, c.width, c.height, c.paint);
    std::string error;
    const RgbaImage straight = imageFromSurface(drawn);
    const auto expected = encodePng(straight, &error);
    ASSERT_TRUE(expected) << error;
    const auto actual = encodeSurfacePng(drawn, &error);
    cairo_surface_destroy(drawn);
    ASSERT_TRUE(actual) << error;
    EXPECT_EQ(*actual, *expected);
    const auto decoded = decodePng(*actual, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->pixels, straight.pixels);
  }
}

}  // namespace
}  // namespace zelto::render
