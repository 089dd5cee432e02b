/*
 * Reads an XML property list into a PropertyList with a hand-written scanner over the text.
 * readXmlPropertyList builds a Reader whose read() accepts an optional byte-order mark, a prolog
 * of comments, processing instructions and one DOCTYPE, an optional plist wrapper and one root
 * value, followed only by further comments, instructions or white space. document() builds nested
 * arrays and dictionaries on an explicit stack of frames instead of by recursion, under a depth
 * limit and a value-count limit. scalar() turns each leaf element's decoded text into a typed
 * value using the parsers at the top. Every failure records its first reason in error_ and gives
 * nothing.
 */
#include "host/foundation/XmlPropertyList.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "host/foundation/Date.h"
#include "host/foundation/Utf8.h"

namespace zelto::foundation {
namespace {

// XML white space only: vertical tab and form feed are not skipped.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Uses the alphabet with "+" and "/". White space anywhere is ignored, and "=" may appear any
// number of times, but no data character may follow one. Bits are gathered six at a time, and a
// byte is emitted once eight are held. For "QQ==", the two Qs give 16 and 16, so 12 bits are held;
// the byte (1040 >> 4) & 0xFF = 65 is emitted and 4 leftover bits are dropped. At most 12 bits are
// ever needed, so high bits shifted out of the 32-bit accumulator do not matter.
std::optional<Data> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int held = 0;
  bool padding = false;
  for (const char c : text) {
    if (isSpace(c)) continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const int v = value(c);
    if (v < 0 || padding) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> held) & 0xFF));
    }
  }
  // A single leftover character holds six bits, too few for a byte, so five characters such as
  // "QUJDR" fail. Two or three leftover characters leave 4 or 2 bits, which are dropped.
  if (held >= 6) return std::nullopt;  // a lone final character
  return Data(std::move(bytes));
}

// A decimal integer: signed when it fits in 64 bits signed, else unsigned up to 2^64 - 1.
std::optional<PropertyList> parseInteger(std::string_view text) {
  // std::from_chars accepts a leading "-" but not "+", so the plus is removed by hand and "+-1"
  // still fails. The signed read runs first, so "-5" stays signed. "9223372036854775808" overflows
  // int64 and is then read as unsigned. A negative number below the int64 range fails both reads,
  // because the unsigned from_chars takes no "-".
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* end = text.data() + text.size();
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), end, value);
  if (result.ec == std::errc() && result.ptr == end) return PropertyList::integer(value);
  std::uint64_t wide = 0;
  result = std::from_chars(text.data(), end, wide);
  if (result.ec == std::errc() && result.ptr == end) return PropertyList::unsignedInteger(wide);
  return std::nullopt;
}

std::optional<double> parseReal(std::string_view text) {
  text = trimmed(text);
  std::string lower;
  // The lowered copy is used only to match the NaN and infinity spellings case-insensitively, such
  // as "NaN", "-INF" and "+Infinity".
  for (const char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") {
    return std::numeric_limits<double>::infinity();
  }
  if (lower == "-inf" || lower == "-infinity") return -std::numeric_limits<double>::infinity();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars on empty text leaves ptr at the end, so emptiness is checked separately. Text with
  // something after the number, such as "1.5x", fails.
  if (text.empty() || result.ptr != text.data() + text.size()) return std::nullopt;
  // A value too large for a double, such as "1e400", gives nothing rather than infinity.
  if (result.ec == std::errc::result_out_of_range) {
    return std::nullopt;
  }
  return result.ec == std::errc() ? std::optional<double>(value) : std::nullopt;
}

class Reader {
 public:
  // The reader keeps only a view, so the text must outlive it. maxDepth is how many arrays and
  // dictionaries may be open at once.
  Reader(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

  std::optional<PropertyList> read() {
    // A UTF-8 byte-order mark is skipped.
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    if (!skipMisc(true)) return failed("not a property list");
    bool wrapped = false;
    Tag tag;
    if (!openTag(tag)) return failed("not a property list");
    // The plist wrapper is optional, and a bare root element is read the same way; "<plist/>"
    // holds no value and is refused.
    if (tag.name == "plist") {
      wrapped = true;
      if (tag.selfClosing) return failed("an empty property list");
      if (!skipMisc(false) || !openTag(tag)) return failed("not a property list");
    }
    auto value = document(tag);
    if (!value) return std::nullopt;
    if (wrapped) {
      if (!skipMisc(false) || !closeTag("plist")) return failed("not a property list");
    }
    // After the root only white space, comments and processing instructions may remain; anything
    // else fails.
    if (!skipMisc(false) || at_ != text_.size()) return failed("text after the property list");
    return value;
  }

  const std::string& error() const { return error_; }

 private:
  struct Tag {
    std::string_view name;
    bool selfClosing = false;
  };
  struct Frame {
    bool isDictionary = false;
    PropertyList::Array array;
    PropertyList::Dictionary dictionary;
    std::optional<std::string> key;
  };

  std::nullopt_t failed(const char* reason) {
    // Only the first reason is kept, so general messages set on the way out do not replace the
    // specific one.
    if (error_.empty()) error_ = reason;
    return std::nullopt;
  }

  std::string_view rest() const { return text_.substr(at_); }

  // Skips white space, comments and processing instructions, and (in the prolog) a DOCTYPE.
  bool skipMisc(bool prolog) {
    // Loops because comments, instructions and white space may follow one another in any order. An
    // unterminated "<?" or "<!--" fails.
    while (true) {
      while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
      const auto r = rest();
      if (r.starts_with("<?")) {
        const auto end = text_.find("?>", at_ + 2);
        if (end == std::string_view::npos) return false;
        at_ = end + 2;
      } else if (r.starts_with("<!--")) {
        const auto end = text_.find("-->", at_ + 4);
        if (end == std::string_view::npos) return false;
        at_ = end + 3;
      } else if (prolog && r.starts_with("<!DOCTYPE")) {
        // A document has at most one, and its internal subset is looked for inside it alone:
        // a scan to the end of the text for each of many declarations would be quadratic.
        if (sawDoctype_ || !skipDoctype()) return false;
        sawDoctype_ = true;
      } else {
        return true;
      }
    }
  }

  // A DOCTYPE declaration at at_, with its quoted identifiers and internal subset.
  bool skipDoctype() {
    // 9 skips "<!DOCTYPE". Quoted identifiers are jumped over whole, so a ">" or "[" inside quotes
    // does not end the scan. An internal subset runs to its first "]", and the declaration ends at
    // the next ">".
    std::size_t i = at_ + 9;
    while (i < text_.size() && text_[i] != '>' && text_[i] != '[') {
      if (text_[i] == '"' || text_[i] == '\'') {
        i = text_.find(text_[i], i + 1);
        if (i == std::string_view::npos) return false;
      }
      ++i;
    }
    if (i < text_.size() && text_[i] == '[') {
      i = text_.find(']', i);
      if (i != std::string_view::npos) i = text_.find('>', i);
    }
    if (i == std::string_view::npos || i >= text_.size()) return false;
    at_ = i + 1;
    return true;
  }

  // An opening tag at at_: its name, skipping attributes, and whether it closes itself.
  bool openTag(Tag& tag) {
    // Attributes are skipped unchecked. Quoted values are jumped over whole, so a ">" inside one
    // does not end the tag. The tag closes itself when the character just before ">" is "/", as in
    // "<dict/>" or "<true />".
    if (at_ >= text_.size() || text_[at_] != '<') return false;
    std::size_t i = at_ + 1;
    const std::size_t nameStart = i;
    while (i < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[i])) ||
                                text_[i] == '_' || text_[i] == '-' || text_[i] == ':')) {
      ++i;
    }
    if (i == nameStart) return false;
    tag.name = text_.substr(nameStart, i - nameStart);
    while (i < text_.size() && text_[i] != '>') {
      if (text_[i] == '"' || text_[i] == '\'') {
        const auto end = text_.find(text_[i], i + 1);
        if (end == std::string_view::npos) return false;
        i = end;
      }
      ++i;
    }
    if (i >= text_.size()) return false;
    tag.selfClosing = text_[i - 1] == '/';
    at_ = i + 1;
    return true;
  }

  bool closeTag(std::string_view name) {
    const auto r = rest();
    // Only white space may come between the name and ">", so "</dictx>" does not close "dict".
    if (!r.starts_with("</") || r.substr(2, name.size()) != name) return false;
    std::size_t i = at_ + 2 + name.size();
    while (i < text_.size() && isSpace(text_[i])) ++i;
    if (i >= text_.size() || text_[i] != '>') return false;
    at_ = i + 1;
    return true;
  }

  // The text content of the element `name` up to its closing tag, entities and CDATA decoded.
  std::optional<std::string> content(std::string_view name) {
    // Only text, entities, CDATA sections and comments may come before the closing tag, and any
    // other tag fails, so a scalar never holds nested elements. CDATA is appended raw, without
    // entity decoding. UTF-8 is checked once at the end because raw text and CDATA are appended
    // unchecked.
    std::string out;
    while (true) {
      const auto lt = text_.find('<', at_);
      if (lt == std::string_view::npos) return std::nullopt;
      if (!appendDecoded(out, text_.substr(at_, lt - at_))) return std::nullopt;
      at_ = lt;
      const auto r = rest();
      if (r.starts_with("<![CDATA[")) {
        const auto end = text_.find("]]>", at_ + 9);
        if (end == std::string_view::npos) return std::nullopt;
        out.append(text_.substr(at_ + 9, end - at_ - 9));
        at_ = end + 3;
      } else if (r.starts_with("<!--")) {
        const auto end = text_.find("-->", at_ + 4);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 3;
      } else if (closeTag(name)) {
        if (!isValidUtf8(out)) return std::nullopt;
        return out;
      } else {
        return std::nullopt;
      }
    }
  }

  // Accepts the five predefined entities and numeric references; any other name, or an "&" with no
  // ";", fails. "&#65;" and "&#x41;" both append "A". "&#;", a surrogate such as "&#xD800;",
  // "&#x110000;" and digits too many for 32 bits all fail.
  static bool appendDecoded(std::string& out, std::string_view text) {
    while (!text.empty()) {
      const auto amp = text.find('&');
      out.append(text.substr(0, amp));
      if (amp == std::string_view::npos) return true;
      text.remove_prefix(amp);
      const auto semicolon = text.find(';');
      if (semicolon == std::string_view::npos) return false;
      const auto entity = text.substr(1, semicolon - 1);
      text.remove_prefix(semicolon + 1);
      if (entity == "lt") {
        out.push_back('<');
      } else if (entity == "gt") {
        out.push_back('>');
      } else if (entity == "amp") {
        out.push_back('&');
      } else if (entity == "quot") {
        out.push_back('"');
      } else if (entity == "apos") {
        out.push_back('\'');
      } else if (entity.starts_with("#")) {
        const bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
        const auto digits = entity.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        const auto result =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (digits.empty() || result.ec != std::errc() ||
            result.ptr != digits.data() + digits.size() || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
          return false;
        }
        appendUtf8(out, code);
      } else {
        return false;
      }
    }
    return true;
  }

  // A scalar element whose opening tag has been read.
  std::optional<PropertyList> scalar(const Tag& tag) {
    const auto name = tag.name;
    if (name == "true" || name == "false") {
      // "<true/>" and "<true></true>" are both accepted; any content between the tags fails.
      if (!tag.selfClosing && !closeTag(name)) return failed("damaged property list");
      return PropertyList::boolean(name == "true");
    }
    std::string text;
    // A self-closing scalar has empty text, so "<string/>" and "<data/>" give empty values, while
    // "<integer/>" and "<real/>" fail because their parsers refuse empty text.
    if (!tag.selfClosing) {
      auto body = content(name);
      if (!body) return failed("damaged property list");
      text = std::move(*body);
    }
    if (name == "string") return PropertyList::string(std::move(text));
    if (name == "integer") {
      if (auto value = parseInteger(text)) return value;
    } else if (name == "real") {
      if (const auto value = parseReal(text)) return PropertyList::real(*value);
    } else if (name == "date") {
      if (const auto value = Date::fromISO8601(trimmed(text))) return PropertyList::date(*value);
    } else if (name == "data") {
      if (auto value = decodeBase64(text)) return PropertyList::data(std::move(*value));
    } else {
      // An unknown element's content has already been read to its closing tag before it is refused
      // here.
      return failed("holds a value of an unsupported type");
    }
    return failed("damaged property list");
  }

  // The root value, whose opening tag has been read, with all it holds.
  std::optional<PropertyList> document(Tag tag) {
    // Each Frame is one open array or dictionary being filled, and the stack's size is the nesting
    // depth. The outer loop acts on the tag just read. The inner loop places each finished value
    // and reads on until the next tag that starts a value. For
    // "<array><integer>1</integer></array>", the array frame is pushed, 1 is placed into it, the
    // closing tag turns the frame into a value, and with the stack empty that value is returned.
    std::vector<Frame> stack;
    while (true) {
      std::optional<PropertyList> value;
      if (tag.name == "array" || tag.name == "dict") {
        if (tag.selfClosing) {
          value = tag.name == "array" ? PropertyList::array({}) : PropertyList::dictionary({});
        } else {
          // Checked before pushing, so at most maxDepth_ containers are ever open; empty
          // self-closing containers open no frame.
          if (stack.size() >= static_cast<std::size_t>(maxDepth_)) {
            return failed("nested more than 512 levels deep");
          }
          stack.emplace_back();
          stack.back().isDictionary = tag.name == "dict";
        }
      } else if (tag.name == "key") {
        // A key where a value belongs fails: at the root, in an array, or right after another key.
        return failed("damaged property list");
      } else {
        value = scalar(tag);
        if (!value) return std::nullopt;
      }
      // Place finished values, closing containers as their end tags come.
      while (true) {
        if (value) {
          if (stack.empty()) return value;
          // Counts every value placed in a container, nested containers included; the root is not
          // counted.
          if (++values_ > kMaxPropertyListValues) return failed("holds too many values");
          Frame& top = stack.back();
          if (top.isDictionary) {
            if (!top.key) return failed("a dictionary value without a key");
            // With insert_or_assign, a repeated key keeps the later value.
            top.dictionary.insert_or_assign(std::move(*top.key), std::move(*value));
            top.key.reset();
          } else {
            top.array.push_back(std::move(*value));
          }
          value.reset();
        }
        if (!skipMisc(false)) return failed("damaged property list");
        // The stack is not empty here: either a value was just placed into its top frame or a
        // container was just opened.
        Frame& top = stack.back();
        if (closeTag(top.isDictionary ? "dict" : "array")) {
          if (top.key) return failed("a dictionary key without a value");
          value = top.isDictionary ? PropertyList::dictionary(std::move(top.dictionary))
                                   : PropertyList::array(std::move(top.array));
          stack.pop_back();
          continue;
        }
        if (!openTag(tag)) return failed("damaged property list");
        // In a dictionary with no pending key, the next element must be a key; its text becomes
        // the key ("<key/>" gives the empty key). The value's opening tag is then read so the
        // outer loop handles it.
        if (top.isDictionary && !top.key) {
          if (tag.name != "key") return failed("a dictionary value without a key");
          std::string key;
          if (!tag.selfClosing) {
            auto body = content("key");
            if (!body) return failed("damaged property list");
            key = std::move(*body);
          }
          top.key = std::move(key);
          if (!skipMisc(false) || !openTag(tag)) return failed("damaged property list");
        }
        break;
      }
    }
  }

  std::string_view text_;
  // Offset of the next unread byte of text_.
  std::size_t at_ = 0;
  bool sawDoctype_ = false;
  int maxDepth_;
  std::uint64_t values_ = 0;  // values placed in arrays and dictionaries so far
  std::string error_;
};

}  // namespace

std::optional<PropertyList> readXmlPropertyList(std::string_view text, int maxDepth,
                                                std::string* error) {
  Reader reader(text, maxDepth);
  auto value = reader.read();
  // error is written only on failure and only when a pointer is given; on success it is left
  // untouched.
  if (!value && error) *error = reader.error();
  return value;
}

}  // namespace zelto::foundation
