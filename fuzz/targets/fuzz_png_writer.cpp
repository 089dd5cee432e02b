// libFuzzer target: the PNG writer on arbitrary pixels. Whatever the rows hold, zlib must
// inflate the stream to exactly those rows (with its checksum), and the file must decode back to
// them. The first byte picks the width; with its top bit set, each further byte picks one of
// four colours, which makes the runs and repeats the writer's copies are for.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/render/Image.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool palette = (data[0] & 0x80) != 0;
  const int width = 1 + (data[0] & 0x7f);
  const std::size_t bytesPerPixel = palette ? 1 : 4;
  const std::size_t pixels = (size - 1) / bytesPerPixel;
  const int height = static_cast<int>(pixels / static_cast<std::size_t>(width));
  if (height == 0) return 0;
  zelto::render::RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  static const std::uint8_t kColours[4][4] = {
      {0x1c, 0x1c, 0x1e, 0xff}, {0, 0, 0, 0}, {0x30, 0xd1, 0x58, 0xff}, {0x1c, 0x1c, 0x1e, 0x80}};
  for (std::size_t i = 0; i < image.pixels.size() / 4; ++i) {
    const std::uint8_t* from = palette ? kColours[data[1 + i] & 3] : data + 1 + 4 * i;
    for (std::size_t k = 0; k < 4; ++k) image.pixels[4 * i + k] = from[k];
  }

  std::string error;
  const auto png = zelto::render::encodePng(image, &error);
  if (!png) broken("a consistent image was refused");
  std::string stream;
  for (std::size_t at = 8; at + 12 <= png->size();) {
    const std::uint32_t length = bigEndian(*png, at);
    const auto* chunk = reinterpret_cast<const Bytef*>(png->data() + at + 4);
    if (::crc32(0, chunk, length + 4) != bigEndian(*png, at + 8 + length)) broken("chunk CRC");
    if (png->compare(at + 4, 4, "IDAT") == 0) stream += png->substr(at + 8, length);
    at += 12 + length;
  }
  std::string rows(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 4 + 1),
                   '\0');
  uLongf made = rows.size();
  if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &made,
                 reinterpret_cast<const Bytef*>(stream.data()), stream.size()) != Z_OK ||
      made != rows.size()) {
    broken("zlib does not inflate the stream to the rows' size");
  }
  for (int y = 0; y < height; ++y) {
    const std::size_t rowAt =
        static_cast<std::size_t>(y) * (static_cast<std::size_t>(width) * 4 + 1);
    if (rows[rowAt] != 0 || rows.compare(rowAt + 1, static_cast<std::size_t>(width) * 4,
                                         reinterpret_cast<const char*>(image.pixel(0, y)),
                                         static_cast<std::size_t>(width) * 4) != 0) {
      broken("the inflated rows differ from the image");
    }
  }
  const auto decoded = zelto::render::decodePng(*png, &error);
  if (!decoded || decoded->pixels != image.pixels) broken("the file does not decode to the image");
  return 0;
}
