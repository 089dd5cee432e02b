#include "host/foundation/Data.h"

#include <utility>

namespace zelto::foundation {

Data::Data(std::vector<std::uint8_t> bytes) {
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

}  // namespace zelto::foundation
