// Immutable bytes; copies share one buffer, which may belong to a larger owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::foundation {

class Data {
 public:
  Data() = default;
  explicit Data(std::vector<std::uint8_t> bytes);
  explicit Data(std::string bytes);  // takes the string's buffer without copying
  static Data fromString(std::string_view bytes);
  // Views `size` bytes at `bytes`, kept alive by `owner` (e.g. the parsed file they came from).
  static Data borrowing(std::shared_ptr<const void> owner, const std::uint8_t* bytes,
                        std::size_t size);

  std::span<const std::uint8_t> bytes() const { return {bytes_, size_}; }
  std::string_view stringView() const { return {reinterpret_cast<const char*>(bytes_), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // What keeps the bytes alive; views into them can share it (see borrowing).
  const std::shared_ptr<const void>& owner() const { return owner_; }

  friend bool operator==(const Data& a, const Data& b) { return a.stringView() == b.stringView(); }

 private:
  std::shared_ptr<const void> owner_;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

// Appends `bytes` in standard base64, padded with "=".
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace zelto::foundation
