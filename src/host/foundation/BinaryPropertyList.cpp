#include "host/foundation/BinaryPropertyList.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/foundation/Utf8.h"

namespace zelto::foundation {
namespace {

// Property-list dates count from 2001-01-01; ours from 1970-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

std::uint64_t bigEndian(const std::uint8_t* p, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

class Reader {
 public:
  static constexpr std::uint64_t kSharedTextSize = 32;

  Reader(const Data& bytes, int maxDepth)
      : data_(bytes),
        bytes_(bytes.bytes()),
        maxDepth_(maxDepth),
        budget_(16 * std::uint64_t{bytes.size()} + (std::uint64_t{16} << 20)),
        useCap_(budget_) {}

  std::optional<PropertyList> read() {
    const std::size_t size = bytes_.size();
    if (size < 8 + 32 || std::memcmp(bytes_.data(), "bplist0", 7) != 0) {
      return failed("not a binary property list");
    }
    const std::uint8_t* trailer = bytes_.data() + size - 32;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = bigEndian(trailer + 8, 8);
    const std::uint64_t top = bigEndian(trailer + 16, 8);
    tableOffset_ = bigEndian(trailer + 24, 8);
    objectsEnd_ = size - 32;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || tableOffset_ < 8 ||
        tableOffset_ > objectsEnd_ || objectCount_ == 0 ||
        objectCount_ > (objectsEnd_ - tableOffset_) / offsetSize_ || top >= objectCount_) {
      return failed("damaged binary property list");
    }
    open_.assign(static_cast<std::size_t>(objectCount_), false);
    return object(top, 0);
  }

  const std::string& error() const { return error_; }

 private:
  std::optional<PropertyList> failed(const char* reason) {
    if (error_.empty()) error_ = reason;
    return std::nullopt;
  }

  // Where object `index` starts; 0 when the table says something impossible.
  std::size_t offsetOf(std::uint64_t index) const {
    const std::uint64_t at =
        bigEndian(bytes_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
    return at >= 8 && at < tableOffset_ ? static_cast<std::size_t>(at) : 0;
  }

  // The count in a marker's low nibble, or in the integer object after it when that is 0xF.
  bool count(std::size_t& at, std::uint64_t& value) const {
    value = bytes_[at] & 0xF;
    ++at;
    if (value != 0xF) return true;
    if (at >= tableOffset_ || (bytes_[at] >> 4) != 0x1) return false;
    const std::size_t width = std::size_t{1} << (bytes_[at] & 0xF);
    if (width > 8 || at + 1 + width > tableOffset_) return false;
    value = bigEndian(bytes_.data() + at + 1, width);
    at += 1 + width;
    return true;
  }

  bool fits(std::size_t at, std::uint64_t length) const {
    return at <= tableOffset_ && length <= tableOffset_ - at;
  }

  // Reading never makes much more than the file holds: every slot of an array or dictionary,
  // and every text decoded, is paid for from a budget of sixteen times the file's size. A long
  // text read once is shared by later references.
  bool spend(std::uint64_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

  // Text and data are charged at every use, as containers are: whoever walks the result (a
  // printer, a writer) copies them once per use, so the bytes of all uses are bounded too.
  bool use(std::uint64_t bytes) {
    used_ += bytes;
    return used_ <= useCap_;
  }

  std::optional<PropertyList> object(std::uint64_t index, int depth) {
    if (const auto cached = texts_.find(index); cached != texts_.end()) {
      if (!use(cached->second.second)) return failed("too large when read");
      return cached->second.first;
    }
    textSize_ = 0;
    auto value = decode(index, depth);
    if (value && textSize_ >= kSharedTextSize) {
      if (!spend(kSharedTextSize)) return failed("too large when read");
      texts_.emplace(index, std::pair(*value, std::uint64_t{textSize_}));
    }
    return value;
  }

  std::optional<PropertyList> decode(std::uint64_t index, int depth) {
    const std::size_t start = offsetOf(index);
    if (start == 0) return failed("damaged binary property list");
    std::size_t at = start;
    const std::uint8_t marker = bytes_[at];
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return PropertyList::boolean(false);
        if (marker == 0x09) return PropertyList::boolean(true);
        return failed("holds a value of an unsupported type");
      case 0x1: {
        const std::size_t width = std::size_t{1} << (marker & 0xF);
        if (width > 16 || !fits(at + 1, width)) return failed("damaged binary property list");
        // Eight bytes hold a signed value. Writers use sixteen for the unsigned values from 2^63
        // up, with the high half zero; otherwise only the low 64 bits are kept, as signed.
        const std::uint64_t value =
            bigEndian(bytes_.data() + at + 1 + (width > 8 ? width - 8 : 0), width > 8 ? 8 : width);
        if (width > 8 && bigEndian(bytes_.data() + at + 1, 8) == 0) {
          return PropertyList::unsignedInteger(value);
        }
        return PropertyList::integer(static_cast<std::int64_t>(value));
      }
      case 0x2:
      case 0x3: {
        const bool isDate = (marker >> 4) == 0x3;
        const std::size_t width = std::size_t{1} << (marker & 0xF);
        if ((width != 4 && width != 8) || (isDate && width != 8) || !fits(at + 1, width)) {
          return failed("damaged binary property list");
        }
        const std::uint64_t bits = bigEndian(bytes_.data() + at + 1, width);
        const double value =
            width == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                       : std::bit_cast<double>(bits);
        if (isDate) {
          // Read as 1970 it would be rewritten as a real date; refuse it instead.
          if (std::isnan(value)) return failed("holds a date that is not a number");
          return PropertyList::date(Date::fromTimeIntervalSince1970(value + kReferenceDateOffset));
        }
        return PropertyList::real(value);
      }
      case 0x4: {
        std::uint64_t length = 0;
        if (!count(at, length) || !fits(at, length)) return failed("damaged binary property list");
        if (length == 0) return PropertyList::data(Data());
        if (!use(length)) return failed("too large when read");
        return PropertyList::data(
            Data::borrowing(data_.owner(), bytes_.data() + at, static_cast<std::size_t>(length)));
      }
      case 0x5: {
        std::uint64_t length = 0;
        if (!count(at, length) || !fits(at, length)) return failed("damaged binary property list");
        if (!spend(length * 2)) return failed("too large when read");
        std::string text;
        const auto* first = bytes_.data() + at;
        const auto* last = first + length;
        if (std::all_of(first, last, [](std::uint8_t c) { return c < 0x80; })) {
          text.assign(reinterpret_cast<const char*>(first), static_cast<std::size_t>(length));
        } else {
          text.reserve(static_cast<std::size_t>(length));
          for (const auto* c = first; c != last; ++c) appendUtf8(text, *c);
        }
        textSize_ = text.size();
        if (!use(textSize_)) return failed("too large when read");
        return PropertyList::string(std::move(text));
      }
      case 0x6: {
        std::uint64_t units = 0;
        if (!count(at, units) || units > tableOffset_ || !fits(at, units * 2)) {
          return failed("damaged binary property list");
        }
        if (!spend(units * 3)) return failed("too large when read");
        std::string text;
        text.reserve(static_cast<std::size_t>(units));
        for (std::uint64_t i = 0; i < units; ++i) {
          std::uint32_t c = static_cast<std::uint32_t>(bigEndian(bytes_.data() + at + 2 * i, 2));
          if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            const auto low =
                static_cast<std::uint32_t>(bigEndian(bytes_.data() + at + 2 * i + 2, 2));
            if (low >= 0xDC00 && low <= 0xDFFF) {
              c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
              ++i;
            }
          }
          if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
          appendUtf8(text, c);
        }
        textSize_ = text.size();
        if (!use(textSize_)) return failed("too large when read");
        return PropertyList::string(std::move(text));
      }
      case 0xA:
      case 0xC:
      case 0xD:
        return container(index, marker, at, depth);
      default:
        return failed("holds a value of an unsupported type");
    }
  }

  std::optional<PropertyList> container(std::uint64_t index, std::uint8_t marker, std::size_t at,
                                        int depth) {
    if (const auto seen = done_.find(index); seen != done_.end()) {
      if (depth + heights_[index] > maxDepth_) return failed("nested too deeply");
      // A container used again costs all its values again: whoever walks the result (a
      // printer, a writer) meets them once per use, so a small file cannot stand for an
      // endless tree.
      values_ += expanded_[index];
      if (values_ > kMaxPropertyListValues) return failed("holds too many values");
      if (!use(usedBelow_[index])) return failed("too large when read");
      return seen->second;
    }
    if (depth >= maxDepth_) return failed("nested too deeply");
    if (open_[static_cast<std::size_t>(index)]) return failed("holds a cycle");
    const bool isDictionary = (marker >> 4) == 0xD;
    std::uint64_t members = 0;
    if (!count(at, members) || members > tableOffset_ ||
        !fits(at, members * refSize_ * (isDictionary ? 2 : 1))) {
      return failed("damaged binary property list");
    }
    values_ += members;
    if (values_ > kMaxPropertyListValues) return failed("holds too many values");
    // The slots for the values (and a dictionary's nodes), paid before they are made.
    if (!spend(members * (sizeof(PropertyList) + (isDictionary ? 64 : 0)))) {
      return failed("too large when read");
    }
    auto ref = [&](std::uint64_t i) {
      return bigEndian(bytes_.data() + at + i * refSize_, refSize_);
    };
    open_[static_cast<std::size_t>(index)] = true;
    const std::uint64_t usedBefore = used_;
    // Levels of containers from this one down, itself included.
    int height = 1;
    // Slots in this container and in every container below it, as often as each is used.
    std::uint64_t expanded = members;
    auto child = [&](std::uint64_t childIndex) -> std::optional<PropertyList> {
      if (childIndex >= objectCount_) return failed("damaged binary property list");
      auto value = object(childIndex, depth + 1);
      if (const auto h = heights_.find(childIndex); value && h != heights_.end()) {
        height = std::max(height, h->second + 1);
        expanded = std::min(expanded + expanded_[childIndex], kMaxPropertyListValues + 1);
      }
      return value;
    };
    std::optional<PropertyList> result;
    if (isDictionary) {
      PropertyList::Dictionary dictionary;
      bool ok = true;
      for (std::uint64_t i = 0; i < members && ok; ++i) {
        auto key = child(ref(i));
        auto value = key ? child(ref(members + i)) : std::nullopt;
        if (!key || !value || key->kind() != PropertyListKind::string) {
          ok = false;
          break;
        }
        dictionary.insert_or_assign(*key->stringValue(), std::move(*value));
      }
      if (ok) result = PropertyList::dictionary(std::move(dictionary));
    } else {
      PropertyList::Array array;
      array.reserve(static_cast<std::size_t>(members));
      for (std::uint64_t i = 0; i < members; ++i) {
        auto value = child(ref(i));
        if (!value) break;
        array.push_back(std::move(*value));
      }
      if (array.size() == members) result = PropertyList::array(std::move(array));
    }
    open_[static_cast<std::size_t>(index)] = false;
    if (!result) return failed("damaged binary property list");
    heights_[index] = height;
    expanded_[index] = expanded;
    usedBelow_[index] = used_ - usedBefore;
    done_.emplace(index, *result);
    return result;
  }

  Data data_;
  std::span<const std::uint8_t> bytes_;
  int maxDepth_;
  std::size_t offsetSize_ = 0;
  std::size_t refSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t tableOffset_ = 0;
  std::uint64_t objectsEnd_ = 0;
  std::vector<bool> open_;
  // Containers already read, so that shared ones are read once, with their heights.
  std::unordered_map<std::uint64_t, PropertyList> done_;
  std::unordered_map<std::uint64_t, int> heights_;
  std::unordered_map<std::uint64_t, std::uint64_t> expanded_;
  std::unordered_map<std::uint64_t, std::uint64_t> usedBelow_;  // bytes of text and data in it
  std::unordered_map<std::uint64_t, std::pair<PropertyList, std::uint64_t>> texts_;
  std::size_t textSize_ = 0;
  std::uint64_t budget_;
  std::uint64_t useCap_;  // bytes of text and data, over all their uses
  std::uint64_t used_ = 0;
  std::uint64_t values_ = 0;  // slots of arrays and dictionaries made so far
  std::string error_;
};

}  // namespace

std::optional<PropertyList> readBinaryPropertyList(const Data& bytes, int maxDepth,
                                                   std::string* error) {
  Reader reader(bytes, maxDepth);
  auto value = reader.read();
  if (!value && error) *error = reader.error();
  return value;
}

}  // namespace zelto::foundation
