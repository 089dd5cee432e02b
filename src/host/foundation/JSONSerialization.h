// A strict JSON reader and the read-only value tree it yields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/foundation/Data.h"

namespace zelto::foundation {

namespace detail {
struct JSONDocument;
}

enum class JSONKind { null, boolean, number, string, array, object };

// A node of a parsed document. Copies share the document; texts returned by stringValue() and
// keys stay valid while any value of the document lives.
class JSONValue {
 public:
  class ElementIterator;
  class ElementRange;
  class MemberIterator;
  class MemberRange;
  struct Member;

  JSONKind kind() const;
  bool isArray() const { return kind() == JSONKind::array; }
  bool isObject() const { return kind() == JSONKind::object; }

  std::optional<bool> boolValue() const;
  std::optional<double> numberValue() const;
  // An integral number that fits in 64 bits, as written.
  std::optional<std::int64_t> integerValue() const;
  std::optional<std::string_view> stringValue() const;

  // Elements of an array or members of an object; 0 for other kinds.
  std::size_t size() const;
  // Array elements in order (empty for other kinds).
  ElementRange elements() const;
  // The element at `index` (linear in index), or nothing.
  std::optional<JSONValue> element(std::size_t index) const;
  // Object members in written order, repeated keys included (empty for other kinds).
  MemberRange members() const;
  // The value of the first member named `key`, or nothing (also for other kinds).
  std::optional<JSONValue> member(std::string_view key) const;
  // The text of the first member named `key` when that is a string, else nothing.
  std::optional<std::string_view> stringValueOfMember(std::string_view key) const;

 private:
  friend class JSONSerialization;
  JSONValue() = default;
  JSONValue(std::shared_ptr<const detail::JSONDocument> document, std::size_t index)
      : document_(std::move(document)), index_(index) {}
  std::size_t findMember(std::string_view key) const;
  std::shared_ptr<const detail::JSONDocument> document_;
  std::size_t index_ = 0;
};

// Yields a reference to one value that it moves along, so a walk costs no copies.
class JSONValue::ElementIterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = JSONValue;
  ElementIterator() = default;
  const JSONValue& operator*() const { return current_; }
  const JSONValue* operator->() const { return &current_; }
  ElementIterator& operator++();
  ElementIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const ElementIterator& other) const {
    return current_.index_ == other.current_.index_;
  }

 private:
  friend class JSONValue;
  ElementIterator(const JSONValue& parent, std::size_t index) : current_(parent.document_, index) {}
  JSONValue current_;
};

// Iterates over the elements of the value it came from, which must outlive it.
class JSONValue::ElementRange {
 public:
  ElementIterator begin() const { return begin_; }
  ElementIterator end() const { return end_; }

 private:
  friend class JSONValue;
  ElementRange(ElementIterator begin, ElementIterator end) : begin_(begin), end_(end) {}
  ElementIterator begin_;
  ElementIterator end_;
};

struct JSONValue::Member {
  std::string_view key;
  JSONValue value;
};

class JSONValue::MemberIterator {
 public:
  using difference_type = std::ptrdiff_t;
  using value_type = Member;
  MemberIterator() = default;
  Member operator*() const;
  MemberIterator& operator++();
  MemberIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const MemberIterator& other) const { return index_ == other.index_; }

 private:
  friend class JSONValue;
  MemberIterator(const std::shared_ptr<const detail::JSONDocument>* document, std::size_t index)
      : document_(document), index_(index) {}
  const std::shared_ptr<const detail::JSONDocument>* document_ = nullptr;
  std::size_t index_ = 0;
};

// Iterates over the members of the value it came from, which must outlive it.
class JSONValue::MemberRange {
 public:
  MemberIterator begin() const { return begin_; }
  MemberIterator end() const { return end_; }

 private:
  friend class JSONValue;
  MemberRange(MemberIterator begin, MemberIterator end) : begin_(begin), end_(end) {}
  MemberIterator begin_;
  MemberIterator end_;
};

// Receives the values of a JSON text in document order as they are read, with no tree built, so
// a read costs the text and its nesting whatever the document holds. Each call returns false to
// stop the read, which then fails. Texts are valid during the call only.
class JSONHandler {
 public:
  virtual ~JSONHandler() = default;
  virtual bool null() { return true; }
  virtual bool boolean(bool) { return true; }
  // A number as written; its range is already checked.
  virtual bool number(std::string_view) { return true; }
  virtual bool string(std::string_view) { return true; }
  // An object member's key; its value follows.
  virtual bool key(std::string_view) { return true; }
  virtual bool beginArray() { return true; }
  virtual bool endArray() { return true; }
  virtual bool beginObject() { return true; }
  virtual bool endObject() { return true; }
};

class JSONSerialization {
 public:
  enum class ReadingOptions : unsigned {
    none = 0,
    fragmentsAllowed = 1u << 2,  // a scalar at the top level
  };
  static constexpr int kMaxDepth = 512;

  // Why a text was refused: what is wrong, and the offset of the byte of the data given where
  // it was found.
  struct ReadError {
    std::string reason;
    std::size_t offset = 0;
  };

  // The value of one JSON text, or nothing when the text is refused: a top level that is not
  // an array or object (without fragmentsAllowed), bad syntax or encoding, nesting deeper than
  // kMaxDepth, a lone surrogate escape, a number beyond a double's range. UTF-8 (BOM skipped),
  // UTF-16 and UTF-32 in either byte order are recognised by BOM or by their zero bytes. One
  // trailing comma is accepted; of repeated keys the first is found by member(). A refusal is
  // explained in `error`, when given.
  static std::optional<JSONValue> JSONObjectWithData(std::span<const std::uint8_t> data,
                                                     ReadingOptions options = {},
                                                     ReadError* error = nullptr);
  // As above, without copying: strings refer into `data`, which the result keeps alive.
  static std::optional<JSONValue> JSONObjectWithData(const Data& data, ReadingOptions options = {},
                                                     ReadError* error = nullptr);
  // Reads the text as JSONObjectWithData does, with the same verdicts, but tells `handler` what
  // it holds instead of building a tree. False when the text is refused or the handler stopped.
  static bool readJSON(const Data& data, JSONHandler& handler, ReadingOptions options = {});
  // The same for a handler whose type is known where it is read, with its calls made directly
  // (defined in host/foundation/JSONReading.h): the way to read a large document. `Handler`
  // has JSONHandler's member functions.
  template <class Handler>
  static bool readJSONWith(const Data& data, Handler& handler, ReadingOptions options = {});

 private:
  static std::optional<JSONValue> read(const Data& data, ReadingOptions options, ReadError* error);
  static std::optional<JSONValue> parse(std::shared_ptr<detail::JSONDocument> document,
                                        ReadingOptions options, ReadError* error);
};

}  // namespace zelto::foundation
