/*
 * Converts between cairo's premultiplied, native-endian ARGB and RgbaImage's straight RGBA bytes,
 * and encodes either to PNG through PngWriter. Surface rows go through straightRow, which uses
 * SSE2 to handle groups of four pixels that are all opaque or all clear, and exact division for
 * the rest. encodeSurfacePng feeds the writer one converted row at a time, and both encoders check
 * the size with sensibleImageSize first.
 */
#include "host/render/Image.h"

#include <climits>
#include <cstring>

#include "host/render/CairoImage.h"
#include "host/render/PngWriter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelto::render {
namespace {

void setError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// Rounds to nearest, and is called only with alpha from 1 to 254. For example, channel 64 at alpha
// 128 gives (16320 + 64) / 128 = 128.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((channel * 255 + alpha / 2) / alpha);
}

// Rounds to nearest. For example, channel 255 at alpha 128 gives (32640 + 127) / 255 = 128.
std::uint32_t premultiply(std::uint32_t channel, std::uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

}  // namespace

namespace {

void straightPixel(std::uint32_t argb, std::uint8_t* out) {
  const std::uint32_t a = argb >> 24;
  if (a == 255) {
    out[0] = static_cast<std::uint8_t>(argb >> 16);
    out[1] = static_cast<std::uint8_t>(argb >> 8);
    out[2] = static_cast<std::uint8_t>(argb);
    out[3] = 255;
  } else if (a == 0) {
    std::memset(out, 0, 4);
  } else {
    out[0] = unpremultiply((argb >> 16) & 0xff, a);
    out[1] = unpremultiply((argb >> 8) & 0xff, a);
    out[2] = unpremultiply(argb & 0xff, a);
    out[3] = static_cast<std::uint8_t>(a);
  }
}

// One row of premultiplied native-endian ARGB as straight RGBA. `opaque` is ORed into every
// pixel: an RGB24 surface leaves its alpha byte undefined.
void straightRow(const std::uint32_t* row, int width, std::uint32_t opaque, std::uint8_t* out) {
  // x is shared, so the plain loop below finishes the last width % 4 pixels, or the whole row when
  // there is no SSE2.
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time when they are all opaque (red and blue change places) or all clear;
  // a group with a partly covered pixel goes through the exact division one pixel at a time.
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i greenAlpha = _mm_set1_epi32(static_cast<int>(0xff00ff00u));
  const __m128i low = _mm_set1_epi32(0xff);
  const __m128i opaqueBits = _mm_set1_epi32(static_cast<int>(opaque));
  for (; x + 4 <= width; x += 4, out += 16) {
    const __m128i argb =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), opaqueBits);
    const __m128i alpha = _mm_and_si128(argb, alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xffff) {
      // Keeps green and alpha and swaps the red and blue bytes. In little-endian memory this turns
      // B,G,R,A into R,G,B,A.
      const __m128i rgba = _mm_or_si128(_mm_and_si128(argb, greenAlpha),
                                        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(argb, 16), low),
                                                     _mm_slli_epi32(_mm_and_si128(argb, low), 16)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rgba);
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_setzero_si128());
    } else {
      for (int k = 0; k < 4; ++k) straightPixel(row[x + k] | opaque, out + 4 * k);
    }
  }
#endif
  for (; x < width; ++x, out += 4) straightPixel(row[x] | opaque, out);
}

std::uint32_t opaqueBits(cairo_surface_t* surface) {
  // ORing 0xff into the alpha byte makes every RGB24 pixel read as opaque. ARGB32 pixels get
  // nothing ORed in.
  return cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? 0xff000000u : 0;
}

const std::uint32_t* surfaceRow(cairo_surface_t* surface, int y) {
  // The row start is stride × y bytes in; widening y first keeps that product from overflowing
  // int.
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                static_cast<ptrdiff_t>(y) *
                                                    cairo_image_surface_get_stride(surface));
}

}  // namespace

bool sensibleImageSize(int width, int height) {
  // Dividing avoids overflow: width × height × 4 fits an int exactly when width ≤ INT_MAX / 4 /
  // height. For example, a height of 1000 allows widths up to 536870.
  return width > 0 && height > 0 && width <= INT_MAX / 4 / height;
}

RgbaImage imageFromSurface(cairo_surface_t* surface) {
  RgbaImage image;
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  const std::uint32_t opaque = opaqueBits(surface);
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  for (int y = 0; y < image.height; ++y) {
    straightRow(
        surfaceRow(surface, y), image.width, opaque,
        image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4);
  }
  return image;
}

cairo_surface_t* surfaceFromImage(const RgbaImage& image) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  // A failed surface comes back unfilled, and its status tells the caller.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
  // Cairo needs a flush before its data is written directly, and a mark_dirty after.
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const std::uint8_t* in = image.pixels.data();
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x, in += 4) {
      const std::uint32_t a = in[3];
      row[x] = a << 24 | premultiply(in[0], a) << 16 | premultiply(in[1], a) << 8 |
               premultiply(in[2], a);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

std::optional<std::string> encodePng(const RgbaImage& image, std::string* error) {
  if (!sensibleImageSize(image.width, image.height) ||
      image.pixels.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    setError(error, "cannot encode an empty or inconsistent image");
    return std::nullopt;
  }
  PngWriter writer(image.width, image.height);
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(writer.nextRow(), image.pixel(0, y), rowBytes);
    writer.addRow();
  }
  return writer.finish();
}

// Made a row at a time with no whole straight copy. A row the same as the one above in the
// surface is the same once converted, so it is neither converted nor compared again.
std::optional<std::string> encodeSurfacePng(cairo_surface_t* surface, std::string* error) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  if (!sensibleImageSize(width, height)) {
    setError(error, "cannot encode an empty or inconsistent image");
    return std::nullopt;
  }
  PngWriter writer(width, height);
  const std::uint32_t opaque = opaqueBits(surface);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = surfaceRow(surface, y);
    // Rows are compared in surface form, including an RGB24 surface's undefined alpha bytes. Rows
    // that differ only there are converted separately, though they come out the same.
    if (y > 0 && std::memcmp(row, surfaceRow(surface, y - 1), rowBytes) == 0) {
      writer.repeatRow();
    } else {
      straightRow(row, width, opaque, writer.nextRow());
      writer.addRow();
    }
  }
  return writer.finish();
}

}  // namespace zelto::render
