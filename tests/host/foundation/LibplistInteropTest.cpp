// Our property-list readers and writers against libplist, an independent implementation of
// both formats: what we write, it reads as the same values, and what it writes, we read as the
// same values. The tunnel app's side may use any standard writer, so the files must agree.
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "host/foundation/PropertyList.h"
#include "host/foundation/PropertyListSerialization.h"
#include "support/FoundationTestSupport.h"

namespace zelto::foundation {
namespace {

using testing::dictionary;

// libplist keeps dates as seconds since 2001-01-01 in 32 bits, with microseconds.
constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Deleter for Plist, so that a parsed libplist tree is freed on every exit, including an early
// return from a failed ASSERT. The tree is held as void* and cast back on use.
struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Only what libplist 2.2 holds faithfully: integers below 2^63 (it writes larger ones as
// negative numbers) and dates from 1932 to 2069.
PropertyList sample() {
  // The entries cover XML-sensitive characters, non-ASCII and four-byte UTF-8 text, empty strings
  // and data, both int64 extremes, the smallest subnormal double, and empty containers nested
  // inside others.
  return dictionary({
      {"bool", PropertyList::boolean(true)},
      {"false", PropertyList::boolean(false)},
      {"zero", PropertyList::integer(0)},
      {"negative", PropertyList::integer(-42)},
      {"int64", PropertyList::integer(std::numeric_limits<std::int64_t>::max())},
      {"int64min", PropertyList::integer(std::numeric_limits<std::int64_t>::min())},
      {"byte", PropertyList::integer(200)},
      {"real", PropertyList::real(2.5)},
      {"tiny", PropertyList::real(5e-324)},
      {"text", PropertyList::string("Сбалансированная")},
      {"markup", PropertyList::string("<a> & \"b\" 'c' ]]>")},
      {"astral", PropertyList::string("\xF0\x9F\x9B\xA1 shield")},
      {"empty", PropertyList::string("")},
      {"data", PropertyList::data(Data::fromString(std::string("a\0\xFF", 3)))},
      {"no data", PropertyList::data(Data::fromString(""))},
      {"date", PropertyList::date(Date::fromTimeIntervalSince1970(1765581982.0))},
      {"ZeltoDPI.lastDiagnostics.v1",
       PropertyList::data(Data::fromString(R"([{"status":"reachable"},{"status":"blocked"}])"))},
      {"list", PropertyList::array({PropertyList::integer(1), dictionary({}),
                                    PropertyList::array({}), PropertyList::string("x")})},
      {"nested", dictionary({{"inner", dictionary({{"deep", PropertyList::boolean(false)}})}})},
  });
}

// A libplist tree as our value; nothing for a node kind we never write.
std::optional<PropertyList> fromLibplist(plist_t node) {
  // Converts recursively, bottom-up, so one unsupported node anywhere makes the whole result
  // empty.
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PropertyList::boolean(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // Casting back from uint64 restores negative numbers that toLibplist wrote as their
      // two's-complement bit pattern, e.g. -42 and int64min.
      return PropertyList::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PropertyList::real(value);
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      // A null text is read as empty. The copy is made before std::free releases the buffer that
      // libplist allocated.
      std::string value(text ? text : "");
      std::free(text);
      return PropertyList::string(std::move(value));
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      std::uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      // Passing the length explicitly keeps the bytes after an embedded NUL, like the second byte
      // of the "data" sample.
      std::string value(bytes ? bytes : "", static_cast<std::size_t>(length));
      std::free(bytes);
      return PropertyList::data(Data::fromString(value));
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      // Shifts from 2001 to 1970 and adds the fraction, e.g. 0 seconds and 500000 microseconds
      // give 978307200.5.
      return PropertyList::date(
          Date::fromTimeIntervalSince1970(kSecondsFrom1970To2001 + seconds + microseconds / 1e6));
    }
    case PLIST_ARRAY: {
      PropertyList::Array items;
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        auto item = fromLibplist(plist_array_get_item(node, i));
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return PropertyList::array(std::move(items));
    }
    case PLIST_DICT: {
      PropertyList::Dictionary members;
      plist_dict_iter it = nullptr;
      // The iterator is freed with std::free both on the normal end and on the early return below.
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null key marks the end of the dictionary.
        if (key == nullptr) break;
        std::string name(key);
        std::free(key);
        auto member = fromLibplist(value);
        if (!member) {
          std::free(it);
          return std::nullopt;
        }
        members.emplace(std::move(name), std::move(*member));
      }
      std::free(it);
      return PropertyList::dictionary(std::move(members));
    }
    default:
      return std::nullopt;
  }
}

// Our value as a libplist tree.
plist_t toLibplist(const PropertyList& value) {
  switch (value.kind()) {
    case PropertyListKind::boolean:
      return plist_new_bool(*value.booleanValue() ? 1 : 0);
    case PropertyListKind::integer:
      // A negative integer travels as the two's-complement bit pattern of a uint64, the mapping
      // that fromLibplist reverses.
      return plist_new_uint(static_cast<std::uint64_t>(*value.integerValue()));
    case PropertyListKind::real:
      return plist_new_real(*value.realValue());
    case PropertyListKind::string:
      return plist_new_string(value.stringValue()->c_str());
    case PropertyListKind::data: {
      const Data data = *value.dataValue();
      return plist_new_data(reinterpret_cast<const char*>(data.bytes().data()), data.size());
    }
    case PropertyListKind::date: {
      const double since2001 = value.dateValue()->timeIntervalSince1970() - kSecondsFrom1970To2001;
      // Taking the floor keeps microseconds non-negative for dates before 2001, e.g. -0.25 becomes
      // -1 seconds and 750000 microseconds.
      const double whole = std::floor(since2001);
      return plist_new_date(static_cast<std::int32_t>(whole),
                            static_cast<std::int32_t>(std::lround((since2001 - whole) * 1e6)));
    }
    case PropertyListKind::array: {
      plist_t array = plist_new_array();
      for (const PropertyList& item : *value.arrayValue()) {
        plist_array_append_item(array, toLibplist(item));
      }
      return array;
    }
    case PropertyListKind::dictionary: {
      plist_t dict = plist_new_dict();
      for (const auto& [key, member] : *value.dictionaryValue()) {
        plist_dict_set_item(dict, key.c_str(), toLibplist(member));
      }
      return dict;
    }
  }
  return nullptr;
}

TEST(LibplistInterop, LibplistReadsWhatWeWrite) {
  // Each format our writer produces is parsed by plist_from_memory without naming the format. The
  // tree is converted back and compared with a fresh sample().
  for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    SCOPED_TRACE(format == PropertyListFormat::xml ? "xml" : "binary");
    std::string error;
    const auto bytes = PropertyListSerialization::dataWithPropertyList(sample(), format, &error);
    ASSERT_TRUE(bytes) << error;
    plist_t parsed = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &parsed);
    // The tree is owned before the null check so that any later failing ASSERT still frees it.
    const Plist owner(parsed);
    ASSERT_NE(parsed, nullptr) << "libplist refused our file";
    const auto value = fromLibplist(parsed);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, sample());
  }
}

TEST(LibplistInterop, WeReadWhatLibplistWrites) {
  // One libplist tree is built from sample() and handed to both libplist writers.
  const Plist tree(toLibplist(sample()));
  const struct {
    const char* name;
    void (*write)(plist_t, char**, std::uint32_t*);
    void (*release)(char*);
  } kWriters[] = {
      {"xml", plist_to_xml, plist_to_xml_free},
      {"binary", plist_to_bin, plist_to_bin_free},
  };
  for (const auto& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    writer.write(static_cast<plist_t>(tree.get()), &bytes, &length);
    ASSERT_NE(bytes, nullptr);
    // The output is copied into a string before release, because each writer's buffer must go back
    // through its own free function.
    const std::string file(bytes, length);
    writer.release(bytes);
    std::string error;
    // Our reader is given no format, so it must recognise XML and binary by their contents.
    const auto value = PropertyListSerialization::propertyListWithData(file, &error);
    ASSERT_TRUE(value) << error;
    EXPECT_EQ(*value, sample());
  }
}

}  // namespace
}  // namespace zelto::foundation
