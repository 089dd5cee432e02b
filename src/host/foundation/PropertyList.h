// A read-only property-list value: boolean, integer, real, string, data, date, array or
// dictionary. Copies share their arrays and dictionaries.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/foundation/Data.h"
#include "host/foundation/Date.h"

namespace zelto::foundation {

// The most values one property-list file may hold in its arrays and dictionaries. Real stores
// hold a few dozen; the bound keeps what a hostile file can make the reader build in memory
// to tens of megabytes, whatever the file's size.
inline constexpr std::uint64_t kMaxPropertyListValues = std::uint64_t{1} << 20;

enum class PropertyListKind { boolean, integer, real, string, data, date, array, dictionary };

class PropertyList {
 public:
  using Array = std::vector<PropertyList>;
  using Dictionary = std::map<std::string, PropertyList, std::less<>>;

  PropertyList() : PropertyList(Dictionary{}) {}  // an empty dictionary
  static PropertyList boolean(bool value);
  static PropertyList integer(std::int64_t value);
  // Values from 2^63 up are kept as the unsigned numbers they are; smaller ones equal integer().
  static PropertyList unsignedInteger(std::uint64_t value);
  static PropertyList real(double value);
  static PropertyList string(std::string value);
  static PropertyList data(Data value);
  static PropertyList date(Date value);
  static PropertyList array(Array value);
  static PropertyList dictionary(Dictionary value);

  PropertyListKind kind() const;

  // Each gives a value only for its own kind.
  std::optional<bool> booleanValue() const;
  // An integer that fits in 64 bits signed (not one from 2^63 up).
  std::optional<std::int64_t> integerValue() const;
  // An integer from 0 up to 2^64 - 1.
  std::optional<std::uint64_t> unsignedIntegerValue() const;
  std::optional<double> realValue() const;
  std::optional<std::string> stringValue() const;
  // The text without a copy; valid while this value (or a copy) lives.
  std::optional<std::string_view> stringView() const;
  std::optional<Data> dataValue() const;
  std::optional<Date> dateValue() const;
  // Null when not of that kind; valid while this value (or a copy) lives.
  const Array* arrayValue() const;
  const Dictionary* dictionaryValue() const;

  // A dictionary's member, or null (also for other kinds).
  const PropertyList* find(std::string_view key) const;

  friend bool operator==(const PropertyList& a, const PropertyList& b);

 private:
  // An integer's 64 bits, and whether they are read as unsigned (only for values from 2^63 up).
  struct Integer {
    std::uint64_t bits = 0;
    bool isUnsigned = false;
    friend bool operator==(const Integer&, const Integer&) = default;
  };
  // Text, arrays and dictionaries are shared between copies.
  using Storage =
      std::variant<bool, Integer, double, std::shared_ptr<const std::string>, Data, Date,
                   std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>>;
  explicit PropertyList(Dictionary value);
  explicit PropertyList(Storage storage) : storage_(std::move(storage)) {}
  Storage storage_;
};

}  // namespace zelto::foundation
