/*
 * Checks the PNG encoder in two ways. First, a Cairo surface encoded directly must give the same
 * bytes as its straight RGBA copy encoded by encodePng. Second, every encoded image must pass a
 * strict zlib-based reader and decode back to the same pixels with decodePng. The helpers build
 * surfaces from drawing callbacks or random premultiplied pixels, and RGBA images from a per-pixel
 * callback. The last test puts a size bound on flat and repeated images.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/render/CairoImage.h"
#include "host/render/Image.h"

namespace zelto::render {
namespace {

// A surface drawn by `paint`, flushed.
cairo_surface_t* surface(cairo_format_t format, int width, int height,
                         const std::function<void(cairo_t*)>& paint) {
  // The caller owns the returned surface and must destroy it; the flush lets the pixel data be
  // read directly afterwards.
  cairo_surface_t* made = cairo_image_surface_create(format, width, height);
  cairo_t* cr = cairo_create(made);
  paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(made);
  return made;
}

void noise(cairo_surface_t* target, std::uint32_t seed) {
  std::mt19937 random(seed);
  // Rows are addressed by stride, which may be wider than width times four, and the row offset is
  // widened before multiplying.
  const int stride = cairo_image_surface_get_stride(target);
  unsigned char* data = cairo_image_surface_get_data(target);
  for (int y = 0; y < cairo_image_surface_get_height(target); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < cairo_image_surface_get_width(target); ++x) {
      // Premultiplied: no channel above the alpha.
      const auto a = static_cast<std::uint32_t>(random() % 256);
      // Each colour channel is drawn from 0 to a, so a pixel with alpha 0 is all zeros and a pixel
      // with alpha 255 may take any colour.
      const auto below = [&] { return static_cast<std::uint32_t>(random() % (a + 1)); };
      row[x] = a << 24 | below() << 16 | below() << 8 | below();
    }
  }
  // Tells Cairo the data was written behind its back, so later reads see the new pixels.
  cairo_surface_mark_dirty(target);
}

// The PNG made from a surface row by row, skipping the conversion of repeated rows, is byte for
// byte the one made from its whole straight copy; and it decodes to that copy.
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
      {"noise, several deflate blocks", CAIRO_FORMAT_ARGB32, 301, 203,
       [](cairo_t* cr) { noise(cairo_get_target(cr), 7); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case draws a surface, takes its straight copy and encodes both, then checks that the
    // two PNGs match and that decoding returns the straight pixels.
    cairo_surface_t* drawn = surface(c.format, c.width, c.height, c.paint);
    std::string error;
    const RgbaImage straight = imageFromSurface(drawn);
    const auto expected = encodePng(straight, &error);
    ASSERT_TRUE(expected) << error;
    const auto actual = encodeSurfacePng(drawn, &error);
    // The surface is destroyed before the assertions that follow, so a failed ASSERT cannot leak
    // it.
    cairo_surface_destroy(drawn);
    ASSERT_TRUE(actual) << error;
    EXPECT_EQ(*actual, *expected);
    const auto decoded = decodePng(*actual, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->pixels, straight.pixels);
  }
}

// Reads four bytes starting at `at`, most significant first; for example, the bytes 00 00 00 0D
// give 13.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Reads `png` as strictly as a careful decoder would, with zlib rather than the renderer's own
// reader: every chunk's CRC, the header, one zlib stream over the IDAT chunks with its checksum,
// and nothing after it. Gives the stream's bytes: each row's filter byte, then its pixels.
::testing::AssertionResult inflateStrictly(const std::string& png, int width, int height,
                                           std::string* rows) {
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return ::testing::AssertionFailure() << "signature";
  std::string stream;
  std::vector<std::string> types;
  for (std::size_t at = 8; at < png.size();) {
    // Every chunk carries 12 bytes besides its data: a length, a type and a CRC, four bytes each.
    if (png.size() - at < 12) return ::testing::AssertionFailure() << "cut chunk at " << at;
    const std::uint32_t length = bigEndian(png, at);
    // Subtracts only after the check above, so the unsigned arithmetic cannot wrap around.
    if (png.size() - at - 12 < length) return ::testing::AssertionFailure() << "chunk too long";
    const std::string type = png.substr(at + 4, 4);
    const auto* typeAndData = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    // The CRC covers the type and the data, which is length plus four bytes starting at the type.
    if (::crc32(0, typeAndData, length + 4) != bigEndian(png, at + 8 + length)) {
      return ::testing::AssertionFailure() << "bad CRC in " << type;
    }
    if (type == "IHDR") {
      std::string header;
      for (const int value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(value >> shift);
      }
      header += std::string("\x08\x06\x00\x00\x00", 5);
      // The header must hold the expected width and height big-endian, then exactly these five
      // fixed bytes, 13 bytes in all.
      if (png.compare(at + 8, length, header) != 0 || length != 13) {
        return ::testing::AssertionFailure() << "header";
      }
    }
    if (type == "IDAT") stream += png.substr(at + 8, length);
    types.push_back(type);
    at += 12 + length;
  }
  // The first chunk must be IHDR and the last IEND, so nothing may follow IEND.
  if (types.empty() || types.front() != "IHDR" || types.back() != "IEND") {
    return ::testing::AssertionFailure() << "chunk order";
  }
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return ::testing::AssertionFailure() << "inflateInit";
  // Leaves one spare byte beyond the expected rows (7 by 3 pixels gives 3 * 29 + 1 = 88), so
  // output that runs long shows either in the final comparison or as a missing stream end.
  rows->assign(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 4 + 1) + 1,
               '\0');
  zs.next_in = reinterpret_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  zs.next_out = reinterpret_cast<Bytef*>(rows->data());
  zs.avail_out = static_cast<uInt>(rows->size());
  // A single call with all the input and all the output room must reach the stream's end, which
  // also checks the trailing checksum.
  const int status = inflate(&zs, Z_FINISH);
  const std::string message = zs.msg != nullptr ? zs.msg : "";
  const std::size_t left = zs.avail_in;
  const std::size_t made = zs.total_out;
  inflateEnd(&zs);
  if (status != Z_STREAM_END) {
    return ::testing::AssertionFailure() << "inflate: " << status << " " << message;
  }
  // Bytes left over mean there was data in the IDAT chunks after the zlib stream ended.
  if (left != 0) return ::testing::AssertionFailure() << left << " bytes after the stream";
  rows->resize(made);
  return ::testing::AssertionSuccess();
}

// Pixels are stored row-major, four bytes each, and the callback gets the address of pixel (x, y);
// in a 7-pixel-wide image, (2, 1) starts at byte (1 * 7 + 2) * 4 = 36.
RgbaImage image(int width, int height, const std::function<void(int, int, std::uint8_t*)>& paint) {
  RgbaImage made;
  made.width = width;
  made.height = height;
  made.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      paint(x, y,
            made.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x)) *
                                     4);
    }
  }
  return made;
}

void setPixel(std::uint8_t* p, std::uint32_t rgba) {
  // Writes the most significant byte first, so 0x80402010 is stored as 80, 40, 20, 10.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(rgba >> (24 - 8 * i));
}

// Whatever the mix of repeated rows, runs and noise, the stream is one a strict decoder takes
// and gives back exactly the pixels; copies stay inside deflate's window, so rows wider than it
// are coded without copies from above.
TEST(Png, AStrictDecoderGetsThePixelsBack) {
  std::mt19937 random(11);
  const auto noisy = [&random](int, int, std::uint8_t* p) {
    setPixel(p, static_cast<std::uint32_t>(random()));
  };
  // Rows of noise, each repeated one to five times.
  std::vector<std::uint32_t> rowSeeds;
  for (int y = 0; y < 120; ++y) {
    const auto seed = static_cast<std::uint32_t>(random());
    // k runs from random() % 5 down to 0, so each seed is pushed one to five times and rows repeat
    // in runs.
    for (int k = static_cast<int>(random() % 5); k >= 0; --k) rowSeeds.push_back(seed);
  }
  const struct {
    const char* name;
    RgbaImage pixels;
  } kCases[] = {
      {"one pixel", image(1, 1, [](int, int, std::uint8_t* p) { setPixel(p, 0x80402010); })},
      {"one colour, copies only",
       image(64, 64, [](int, int, std::uint8_t* p) { setPixel(p, 0x10203040); })},
      {"noise, literals in several blocks", image(301, 203, noisy)},
      {"repeated rows of noise", image(97, static_cast<int>(rowSeeds.size()),
                                       [&rowSeeds](int x, int y, std::uint8_t* p) {
                                         // The row's generator is seeded from its seed plus x, so
                                         // rows that share a seed come out identical.
                                         std::mt19937 row(rowSeeds[static_cast<std::size_t>(y)] +
                                                          static_cast<std::uint32_t>(x));
                                         setPixel(p, static_cast<std::uint32_t>(row()));
                                       })},
      {"runs of every length, across rows",
       image(259, 40,
             [](int x, int y, std::uint8_t* p) {
               const int at = y * 259 + x;
               int run = 1;
               int start = 0;
               while (start + run <= at) start += run++;  // runs of 1, 2, 3, ... pixels
               setPixel(p, run % 2 == 0 ? 0x202020ff : 0x202021ff);
             })},
      {"gradient, nothing repeats", image(200, 50,
                                          [](int x, int y, std::uint8_t* p) {
                                            const auto u = static_cast<std::uint32_t>(x);
                                            const auto v = static_cast<std::uint32_t>(y);
                                            setPixel(p, u << 24 | v << 16 | (u ^ v) << 8 | 255);
                                          })},
      {"widest row a copy from above reaches",
       image(8191, 4,
             [&random](int x, int y, std::uint8_t* p) {
               // Only row 2 is noisy; the rows around it are flat, so the encoder can copy from
               // rows above. Each row is 8191 * 4 + 1 = 32765 bytes, which fits inside deflate's
               // 32768-byte window.
               setPixel(p,
                        y == 2 && x % 7 == 0 ? static_cast<std::uint32_t>(random()) : 0x336699ff);
             })},
      {"rows wider than deflate's window",
       image(8200, 4,
             [&random](int x, int y, std::uint8_t* p) {
               // At 8200 * 4 + 1 = 32801 bytes, a row is longer than the window, so its bytes
               // cannot be copied from the row above.
               setPixel(p,
                        y == 2 && x % 7 == 0 ? static_cast<std::uint32_t>(random()) : 0x336699ff);
             })},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto png = encodePng(c.pixels, &error);
    ASSERT_TRUE(png) << error;
    std::string rows;
    ASSERT_TRUE(inflateStrictly(*png, c.pixels.width, c.pixels.height, &rows));
    std::string expected;
    const std::size_t rowBytes = static_cast<std::size_t>(c.pixels.width) * 4;
    for (int y = 0; y < c.pixels.height; ++y) {
      // The expected stream gives each row a zero filter byte followed by that row's raw RGBA
      // bytes.
      expected += '\0';
      expected.append(reinterpret_cast<const char*>(c.pixels.pixel(0, y)), rowBytes);
    }
    // EXPECT_TRUE is used so that a mismatch does not print both long strings.
    EXPECT_TRUE(rows == expected) << "the inflated rows differ from the image";
    const auto decoded = decodePng(*png, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->pixels, c.pixels.pixels);
  }
}

// Flat colour and repeated rows cost under a hundredth of their pixels' bytes; a card is mostly
// that.
TEST(Png, FlatAndRepeatedImagesComeOutSmall) {
  std::string error;
  const auto flat = encodePng(
      image(510, 510, [](int, int, std::uint8_t* p) { setPixel(p, 0x1c1c1eff); }), &error);
  ASSERT_TRUE(flat) << error;
  // The bound is 510 * 510 * 4 / 100 = 10404 bytes.
  EXPECT_LT(flat->size(), 510u * 510u * 4u / 100u);
  // A card-like surface: one flat fill with a single bar, so most rows are repeats of one another.
  cairo_surface_t* card = surface(CAIRO_FORMAT_ARGB32, 510, 510, [](cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, 510, 510);
    cairo_set_source_rgb(cr, 0.11, 0.11, 0.12);
    cairo_fill(cr);
    cairo_rectangle(cr, 40, 200, 300, 20);
    cairo_set_source_rgb(cr, 0.2, 0.8, 0.4);
    cairo_fill(cr);
  });
  const auto png = encodeSurfacePng(card, &error);
  cairo_surface_destroy(card);
  ASSERT_TRUE(png) << error;
  EXPECT_LT(png->size(), 510u * 510u * 4u / 100u);
}

}  // namespace
}  // namespace zelto::render
