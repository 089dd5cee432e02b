// Reading PNG files, apart from writing them: a program that only writes them does not load the
// PNG library.
#include <cstring>

#include "host/render/CairoImage.h"
#include "host/render/Image.h"

#ifdef ZELTO_HAVE_SPNG
#include <spng.h>
#endif

namespace zelto::render {
namespace {

// A null error pointer means the caller wants no message; the message is dropped.
void setError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

}  // namespace

#ifdef ZELTO_HAVE_SPNG

namespace {

std::optional<RgbaImage> decodeWithLibrary(std::string_view bytes, std::string* error) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (ctx == nullptr) {
    setError(error, "out of memory while decoding PNG");
    return std::nullopt;
  }
  // Checksum mismatches in both critical and ancillary chunks are ignored, and their data is used.
  spng_set_crc_action(ctx, SPNG_CRC_USE, SPNG_CRC_USE);
  // Width and height are each capped at 65536 before anything is allocated.
  spng_set_image_limits(ctx, 1 << 16, 1 << 16);
  std::optional<RgbaImage> image;
  spng_ihdr ihdr{};
  size_t size = 0;
  // Each step runs only while status is still 0, so the first failure's status is the one reported
  // below.
  int status = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  if (status == 0) status = spng_get_ihdr(ctx, &ihdr);
  if (status == 0) status = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  // The size check's rejection is given an spng code so that spng_strerror can still produce the
  // message.
  if (status == 0 &&
      !sensibleImageSize(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height))) {
    status = SPNG_EWIDTH;
  }
  if (status == 0) {
    image.emplace();
    image->width = static_cast<int>(ihdr.width);
    image->height = static_cast<int>(ihdr.height);
    // size comes from spng for RGBA8, four bytes per pixel, e.g. 100×50 gives 20000.
    image->pixels.resize(size);
    status = spng_decode_image(ctx, image->pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    // A failed decode drops the partly filled image, so the caller gets nothing.
    if (status != 0) image.reset();
  }
  if (!image) setError(error, std::string("not a readable PNG: ") + spng_strerror(status));
  spng_ctx_free(ctx);
  return image;
}

}  // namespace

#else

namespace {

struct Reader {
  std::string_view bytes;
  size_t offset = 0;
};

cairo_status_t readFromView(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<Reader*>(closure);
  // offset never passes bytes.size(), so this subtraction cannot wrap. A read past the end fails
  // the whole stream.
  if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

std::optional<RgbaImage> decodeWithLibrary(std::string_view bytes, std::string* error) {
  Reader reader{bytes};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromView, &reader);
  const cairo_status_t status = cairo_surface_status(surface);
  std::optional<RgbaImage> image;
  if (status == CAIRO_STATUS_SUCCESS) {
    // The surface is flushed before its pixel memory is read directly.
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

std::optional<RgbaImage> decodePng(std::string_view bytes, std::string* error) {
  return decodeWithLibrary(bytes, error);
}

}  // namespace zelto::render
