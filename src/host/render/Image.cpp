#include "host/render/Image.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "host/render/CairoImage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#ifdef ZELTO_HAVE_SPNG
#include <spng.h>
#include <zlib.h>
#endif

namespace zelto::render {
namespace {

// Speed matters more than size for images made on every reload. The card is mostly flat colour,
// which deflate packs well without row filters; choosing filters per row costs more than all
// the drawing.
[[maybe_unused]] constexpr int kCompressionLevel = 2;
[[maybe_unused]] constexpr int kDefaultStrategy = 0;  // zlib's Z_DEFAULT_STRATEGY

void setError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((channel * 255 + alpha / 2) / alpha);
}

std::uint32_t premultiply(std::uint32_t channel, std::uint32_t alpha) {
  return (channel * alpha + 127) / 255;
}

bool sensibleSize(int width, int height) {
  return width > 0 && height > 0 && width <= INT_MAX / 4 / height;
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (const char byte : bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The card's colours are sRGB values; without the chunk a colour-managed viewer may take them
// for the display's own space and shift them. It goes straight after the header chunk, which
// every encoder writes first (8-byte signature, then 25 bytes of header chunk).
void addSrgbChunk(std::string& png) {
  constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  if (png.size() < kAfterHeader || std::string_view(png).substr(12, 4) != "IHDR") return;
  const std::string typeAndData{'s', 'R', 'G', 'B', '\0'};  // rendering intent: perceptual
  const std::uint32_t crc = crc32(typeAndData);
  std::string chunk{'\0', '\0', '\0', '\1'};
  chunk += typeAndData;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>((crc >> shift) & 0xff);
  png.insert(kAfterHeader, chunk);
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
  return cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? 0xff000000u : 0;
}

const std::uint32_t* surfaceRow(cairo_surface_t* surface, int y) {
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                static_cast<ptrdiff_t>(y) *
                                                    cairo_image_surface_get_stride(surface));
}

}  // namespace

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
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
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

#ifdef ZELTO_HAVE_SPNG

namespace {

std::optional<std::string> encodeWithLibrary(const RgbaImage& image, std::string* error) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (ctx == nullptr) {
    setError(error, "out of memory while encoding PNG");
    return std::nullopt;
  }
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, kCompressionLevel);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, kDefaultStrategy);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(image.width);
  ihdr.height = static_cast<std::uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int status = spng_set_ihdr(ctx, &ihdr);
  if (status == 0) {
    status = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE);
  }
  std::optional<std::string> png;
  if (status == 0) {
    size_t length = 0;
    void* buffer = spng_get_png_buffer(ctx, &length, &status);
    if (buffer != nullptr) {
      png.emplace(static_cast<const char*>(buffer), length);
      std::free(buffer);
    }
  }
  if (!png) setError(error, std::string("PNG encoding failed: ") + spng_strerror(status));
  spng_ctx_free(ctx);
  return png;
}

constexpr std::uint32_t kAdlerBase = 65521;
// The most bytes whose sums cannot overflow 32 bits before they are reduced, a multiple of 16.
constexpr std::size_t kAdlerBlock = 5552;

// zlib's checksum of `size` bytes, continuing from `adler`: sixteen bytes at a time with SSE2.
std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* p, std::size_t size) {
  std::uint32_t a = adler & 0xffff;
  std::uint32_t b = adler >> 16;
  while (size > 0) {
    std::size_t length = std::min(size, kAdlerBlock);
    size -= length;
#if defined(__SSE2__)
    if (length >= 16) {
      // Over k chunks of 16 bytes: a gains every byte; b gains 16 * k * a, 16 times the bytes
      // of the chunks before each chunk, and each byte weighted 16 down to 1 by its place.
      const std::size_t chunks = length / 16;
      const __m128i zero = _mm_setzero_si128();
      const __m128i weightsHigh = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
      const __m128i weightsLow = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
      __m128i sums = zero;      // the bytes so far, in two 64-bit lanes
      __m128i before = zero;    // the sums before each chunk, added up
      __m128i weighted = zero;  // the weighted bytes, in four 32-bit lanes
      for (std::size_t k = 0; k < chunks; ++k, p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        before = _mm_add_epi64(before, sums);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
        weighted = _mm_add_epi32(
            weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsHigh),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsLow)));
      }
      alignas(16) std::uint64_t lanes[2];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
      const std::uint64_t byteSum = lanes[0] + lanes[1];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), before);
      const std::uint64_t beforeSum = lanes[0] + lanes[1];
      alignas(16) std::uint32_t words[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(words), weighted);
      const std::uint64_t weightedSum = std::uint64_t{words[0]} + words[1] + words[2] + words[3];
      b = static_cast<std::uint32_t>(
          (b + 16 * chunks * std::uint64_t{a} + 16 * beforeSum + weightedSum) % kAdlerBase);
      a = static_cast<std::uint32_t>((a + byteSum) % kAdlerBase);
      length -= chunks * 16;
    }
#endif
    for (; length > 0; --length) {
      a += *p++;
      b += a;
    }
    a %= kAdlerBase;
    b %= kAdlerBase;
  }
  return (b << 16) | a;
}

void putBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void appendChunk(std::string& out, const char* type, std::string_view data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  putBigEndian(
      out, static_cast<std::uint32_t>(::crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// The PNG libspng writes for the converted surface (no filters, the same deflate settings, the
// zlib stream in IDAT chunks of 8 KiB), made a row at a time with no whole straight copy. The
// stream is deflated raw and wrapped here, as zlib would wrap it, because zlib's own checksum
// costs more than all the other bookkeeping.
std::optional<std::string> encodeSurfaceWithLibrary(cairo_surface_t* surface, std::string* error) {
  constexpr std::size_t kIdatBytes = 8192;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  z_stream zs{};
  if (deflateInit2(&zs, kCompressionLevel, Z_DEFLATED, -15, 8, kDefaultStrategy) != Z_OK) {
    setError(error, "out of memory while encoding PNG");
    return std::nullopt;
  }
  // zlib's header for a 32 KiB window at this level, and the checksum of the filtered rows.
  std::string stream = {'\x78', kCompressionLevel < 2 ? '\x01' : '\x5e'};
  std::uint32_t adler = 1;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4 + 1);
  const std::uint32_t opaque = opaqueBits(surface);
  char out[16384];
  int status = Z_OK;
  for (int y = 0; y <= height && (status == Z_OK || status == Z_BUF_ERROR); ++y) {
    const bool last = y == height;
    if (!last) {
      row[0] = 0;  // no filter
      straightRow(surfaceRow(surface, y), width, opaque, row.data() + 1);
      adler = adler32(adler, row.data(), row.size());
      zs.next_in = row.data();
      zs.avail_in = static_cast<uInt>(row.size());
    }
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out);
      zs.avail_out = sizeof out;
      status = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      stream.append(out, sizeof out - zs.avail_out);
    } while (zs.avail_out == 0 && status != Z_STREAM_END);
  }
  deflateEnd(&zs);
  if (status != Z_STREAM_END) {
    setError(error, "PNG encoding failed: deflate stopped");
    return std::nullopt;
  }
  putBigEndian(stream, adler);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header, static_cast<std::uint32_t>(height));
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, deflate, no filters, none interlaced
  png.reserve(stream.size() + stream.size() / kIdatBytes * 12 + 64);
  appendChunk(png, "IHDR", header);
  for (std::size_t at = 0; at < stream.size(); at += kIdatBytes) {
    appendChunk(png, "IDAT", std::string_view(stream).substr(at, kIdatBytes));
  }
  appendChunk(png, "IEND", {});
  return png;
}

std::optional<RgbaImage> decodeWithLibrary(std::string_view bytes, std::string* error) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) {
    setError(error, "out of memory while decoding PNG");
    return std::nullopt;
  }
  spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
  spng_set_image_limits(ctx, 1 << 16, 1 << 16);
  std::optional<RgbaImage> image;
  spng_ihdr ihdr{};
  size_t size = 0;
  int status = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  if (status == 0) status = spng_get_ihdr(ctx, &ihdr);
  if (status == 0) status = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  if (status == 0 && !sensibleSize(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height))) {
    status = SPNG_EWIDTH;
  }
  if (status == 0) {
    image.emplace();
    image->width = static_cast<int>(ihdr.width);
    image->height = static_cast<int>(ihdr.height);
    image->pixels.resize(size);
    status = spng_decode_image(ctx, image->pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (status != 0) image.reset();
  }
  if (!image) setError(error, std::string("not a readable PNG: ") + spng_strerror(status));
  spng_ctx_free(ctx);
  return image;
}

}  // namespace

#else

namespace {

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

struct Reader {
  std::string_view bytes;
  size_t offset = 0;
};

cairo_status_t readFromView(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

std::optional<std::string> encodeWithLibrary(const RgbaImage& image, std::string* error) {
  cairo_surface_t* surface = surfaceFromImage(image);
  std::string png;
  cairo_status_t status = cairo_surface_status(surface);
  if (status == CAIRO_STATUS_SUCCESS) {
    status = cairo_surface_write_to_png_stream(surface, appendToString, &png);
  }
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    setError(error, std::string("PNG encoding failed: ") + cairo_status_to_string(status));
    return std::nullopt;
  }
  return png;
}

std::optional<RgbaImage> decodeWithLibrary(std::string_view bytes, std::string* error) {
  Reader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromView, &reader);
  const cairo_status_t status = cairo_surface_status(surface);
  std::optional<RgbaImage> image;
  if (status == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(surface);
    image = imageFromSurface(surface);
  } else {
    setError(error, std::string("not a readable PNG: ") + cairo_status_to_string(status));
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

#endif

std::optional<std::string> encodePng(const RgbaImage& image, std::string* error) {
  if (!sensibleSize(image.width, image.height) ||
      image.pixels.size() !=
          static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    setError(error, "cannot encode an empty or inconsistent image");
    return std::nullopt;
  }
  std::optional<std::string> png = encodeWithLibrary(image, error);
  if (png) addSrgbChunk(*png);
  return png;
}

std::optional<std::string> encodeSurfacePng(cairo_surface_t* surface, std::string* error) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  if (!sensibleSize(width, height)) {
    setError(error, "cannot encode an empty or inconsistent image");
    return std::nullopt;
  }
#ifdef ZELTO_HAVE_SPNG
  std::optional<std::string> png = encodeSurfaceWithLibrary(surface, error);
#else
  std::optional<std::string> png = encodeWithLibrary(imageFromSurface(surface), error);
#endif
  if (png) addSrgbChunk(*png);
  return png;
}

std::optional<RgbaImage> decodePng(std::string_view bytes, std::string* error) {
  return decodeWithLibrary(bytes, error);
}

}  // namespace zelto::render
