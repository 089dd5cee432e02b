/*
 * Implements PropertyList as a variant whose alternatives follow PropertyListKind's order, so
 * kind() is just the variant index. Integers are stored as 64 bits plus a flag set only from 2^63
 * up, so integerValue and unsignedIntegerValue overlap on 0 to 2^63 - 1. Strings, arrays and
 * dictionaries sit behind shared pointers to const, so copies share them and views stay valid
 * while any copy lives. Equality compares kind, then contents, treating NaN as equal to NaN.
 */
#include "host/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace zelto::foundation {

PropertyList::PropertyList(Dictionary value)
    : storage_(std::make_shared<const Dictionary>(std::move(value))) {}

PropertyList PropertyList::boolean(bool value) { return PropertyList(Storage(value)); }
PropertyList PropertyList::integer(std::int64_t value) {
  // A negative value keeps its two's-complement bits with the flag off. Example: -1 is stored as
  // 0xFFFFFFFFFFFFFFFF, unflagged.
  return PropertyList(Storage(Integer{static_cast<std::uint64_t>(value), false}));
}
PropertyList PropertyList::unsignedInteger(std::uint64_t value) {
  // Example: 2^63 is flagged, while 5 is not, so it compares equal to integer(5).
  const bool beyondSigned =
      value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return PropertyList(Storage(Integer{value, beyondSigned}));
}
PropertyList PropertyList::real(double value) { return PropertyList(Storage(value)); }
PropertyList PropertyList::string(std::string value) {
  return PropertyList(Storage(std::make_shared<const std::string>(std::move(value))));
}
PropertyList PropertyList::data(Data value) { return PropertyList(Storage(std::move(value))); }
PropertyList PropertyList::date(Date value) { return PropertyList(Storage(value)); }
PropertyList PropertyList::array(Array value) {
  return PropertyList(Storage(std::make_shared<const Array>(std::move(value))));
}
PropertyList PropertyList::dictionary(Dictionary value) { return PropertyList(std::move(value)); }

PropertyListKind PropertyList::kind() const {
  // Correct only while Storage lists bool, Integer, double, string, Data, Date, Array and
  // Dictionary in PropertyListKind's order.
  return static_cast<PropertyListKind>(storage_.index());
}

std::optional<bool> PropertyList::booleanValue() const {
  if (const auto* value = std::get_if<bool>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<std::int64_t> PropertyList::integerValue() const {
  const auto* value = std::get_if<Integer>(&storage_);
  if (!value || value->isUnsigned) return std::nullopt;
  return static_cast<std::int64_t>(value->bits);
}

std::optional<std::uint64_t> PropertyList::unsignedIntegerValue() const {
  const auto* value = std::get_if<Integer>(&storage_);
  // An unflagged value with its top bit set is a negative signed number and is refused. Example:
  // integer(-1) gives no unsigned value, while integer(7) gives 7.
  if (!value || (!value->isUnsigned && static_cast<std::int64_t>(value->bits) < 0)) {
    return std::nullopt;
  }
  return value->bits;
}

std::optional<double> PropertyList::realValue() const {
  if (const auto* value = std::get_if<double>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<std::string_view> PropertyList::stringView() const {
  if (const auto* value = std::get_if<std::shared_ptr<const std::string>>(&storage_)) {
    return std::string_view(**value);
  }
  return std::nullopt;
}

std::optional<std::string> PropertyList::stringValue() const {
  if (const auto* value = std::get_if<std::shared_ptr<const std::string>>(&storage_)) {
    // Unlike stringView, this copies the text out of the shared string.
    return **value;
  }
  return std::nullopt;
}

std::optional<Data> PropertyList::dataValue() const {
  if (const auto* value = std::get_if<Data>(&storage_)) return *value;
  return std::nullopt;
}

std::optional<Date> PropertyList::dateValue() const {
  if (const auto* value = std::get_if<Date>(&storage_)) return *value;
  return std::nullopt;
}

const PropertyList::Array* PropertyList::arrayValue() const {
  const auto* value = std::get_if<std::shared_ptr<const Array>>(&storage_);
  return value ? value->get() : nullptr;
}

const PropertyList::Dictionary* PropertyList::dictionaryValue() const {
  const auto* value = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
  return value ? value->get() : nullptr;
}

const PropertyList* PropertyList::find(std::string_view key) const {
  const Dictionary* dictionary = dictionaryValue();
  if (!dictionary) return nullptr;
  const auto it = dictionary->find(key);
  return it == dictionary->end() ? nullptr : &it->second;
}

bool operator==(const PropertyList& a, const PropertyList& b) {
  if (a.kind() != b.kind()) return false;
  // The kinds already match, so b's pointer is of the same kind and not null. Contents are
  // compared, not pointers, so separately built equal arrays are equal; elements compare through
  // this operator again.
  if (const auto* array = a.arrayValue()) return *array == *b.arrayValue();
  if (const auto* dictionary = a.dictionaryValue()) return *dictionary == *b.dictionaryValue();
  if (a.kind() == PropertyListKind::string) return *a.stringValue() == *b.stringValue();
  // A value is always equal to itself, NaN included, so that comparing a store with itself finds
  // no change.
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  if (const auto* real = std::get_if<double>(&a.storage_)) {
    return same(*real, std::get<double>(b.storage_));
  }
  if (const auto* date = std::get_if<Date>(&a.storage_)) {
    return same(date->timeIntervalSince1970(), std::get<Date>(b.storage_).timeIntervalSince1970());
  }
  // Booleans, integers and data fall to the variant's own comparison. For integers both bits and
  // flag must match, and since the flag depends only on the value, equal numbers compare equal.
  return a.storage_ == b.storage_;
}

}  // namespace zelto::foundation
