/*
 * Builds Data values that own their bytes or borrow them from some other owner, and encodes bytes
 * as base64. Each constructor moves its buffer into a shared const container, points bytes_ at
 * that container's contents, and keeps the container alive as owner_, so copies of a Data share
 * one buffer.
 */
#include "host/foundation/Data.h"

#include <utility>

namespace zelto::foundation {

Data::Data(std::vector<std::uint8_t> bytes) {
  // The pointer is taken after the move into the shared container; the container is const and
  // never resized, so the pointer stays valid for as long as owner_ lives.
  auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  bytes_ = owned->data();
  size_ = owned->size();
  owner_ = std::move(owned);
}

Data::Data(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  bytes_ = reinterpret_cast<const std::uint8_t*>(owned->data());
  size_ = owned->size();
  owner_ = std::move(owned);
}

Data Data::fromString(std::string_view bytes) {
  // Copies the viewed bytes into an owned vector.
  return Data(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

Data Data::borrowing(std::shared_ptr<const void> owner, const std::uint8_t* bytes,
                     std::size_t size) {
  Data data;
  data.owner_ = std::move(owner);
  data.bytes_ = bytes;
  data.size_ = size;
  return data;
}

void appendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Four characters for every started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Missing trailing bytes count as zero bits; the '=' checks below then replace the characters
    // built only from them.
    const std::uint32_t chunk = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    // With one byte left, two letters and "==" are written; with two bytes left, three letters and
    // "=".
    out += i + 1 < bytes.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[chunk & 63] : '=';
  }
}

}  // namespace zelto::foundation
