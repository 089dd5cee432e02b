/*
 * Tests PropertyListSerialization's XML and binary reading and writing, and PropertyList's
 * accessors. A shared sample dictionary holding one value of each kind round-trips through both
 * formats. Binary files built byte by byte, each ending in a 32-byte trailer with the offset and
 * reference sizes, object count, top object and offset table position, probe integer and string
 * widths, the nesting cap, the cap on expanded size, repeated keys and cycles. Table-driven XML
 * cases list what is read and what is refused. A refusal is an empty optional, with an error text
 * filled in where one is asked for.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "host/foundation/PropertyList.h"
#include "host/foundation/PropertyListSerialization.h"
#include "support/FoundationTestSupport.h"

namespace zelto::foundation {
namespace {

using testing::dictionary;

// One value of each kind: an integer beyond 32 bits, non-ASCII text, an empty string, data with an
// embedded NUL (hence the explicit length 3), a date with no fraction so XML loses nothing, and
// nested containers including an empty dictionary.
PropertyList sample() {
  return dictionary({
      {"yes", PropertyList::boolean(true)},
      {"int", PropertyList::integer(-42)},
      {"big", PropertyList::integer(9000000000)},
      {"real", PropertyList::real(2.5)},
      {"text", PropertyList::string("Сбалансированная")},
      {"empty", PropertyList::string("")},
      {"data", PropertyList::data(Data::fromString(std::string("a\0b", 3)))},
      {"date", PropertyList::date(Date::fromTimeIntervalSince1970(1765581982.0))},
      {"list", PropertyList::array({PropertyList::integer(1), dictionary({})})},
  });
}

TEST(PropertyListSerialization, RoundTripsInBothFormats) {
  for (const auto format : {PropertyListFormat::xml, PropertyListFormat::binary}) {
    SCOPED_TRACE(format == PropertyListFormat::xml ? "xml" : "binary");
    const auto bytes = PropertyListSerialization::dataWithPropertyList(sample(), format);
    ASSERT_TRUE(bytes);
    const auto back = PropertyListSerialization::propertyListWithData(*bytes);
    ASSERT_TRUE(back);
    // sample() is built afresh and compared by value with what was read back.
    EXPECT_EQ(*back, sample());
  }
}

// XML dates carry whole seconds, the form other readers accept; binary dates keep the whole
// number; a fraction in XML is still read.
TEST(PropertyListSerialization, XmlDatesAreWholeSecondsAndBinaryDatesExact) {
  const auto when = PropertyList::date(Date::fromTimeIntervalSince1970(1797117982.75));
  const auto xml = PropertyListSerialization::dataWithPropertyList(when, PropertyListFormat::xml);
  ASSERT_TRUE(xml);
  // The written text holds only the whole second; the .75 fraction is dropped.
  EXPECT_NE(xml->find("<date>2026-12-12T23:26:22Z</date>"), std::string::npos) << *xml;
  // Reading that XML back gives the time 0.75 s earlier: 1797117982.
  EXPECT_EQ(*PropertyListSerialization::propertyListWithData(*xml),
            PropertyList::date(Date::fromTimeIntervalSince1970(1797117982)));
  const auto binary =
      PropertyListSerialization::dataWithPropertyList(when, PropertyListFormat::binary);
  ASSERT_TRUE(binary);
  // Binary keeps the full 1797117982.75.
  EXPECT_EQ(*PropertyListSerialization::propertyListWithData(*binary), when);
  // A fractional XML date written by another program is still read to the exact value.
  EXPECT_EQ(*PropertyListSerialization::propertyListWithData(
                "<plist><date>2026-12-12T23:26:22.750Z</date></plist>"),
            when);
}

TEST(PropertyListSerialization, RefusesWhatIsNotAPropertyList) {
  // Both truncated cases are cut from the sample's own valid output, so only the missing half
  // makes them wrong.
  const std::string binary =
      *PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::binary);
  const std::string xml =
      *PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::xml);
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"empty", ""},
      {"text", "hello"},
      {"json", "{\"a\": 1}"},
      {"truncated binary", binary.substr(0, binary.size() / 2)},
      {"truncated xml", xml.substr(0, xml.size() / 2)},
      {"binary header only", "bplist00"},
  };
  // Each case must be refused and must also leave a non-empty error text.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData(c.bytes, &error));
    EXPECT_FALSE(error.empty());
  }
}

// A binary property list of `depth` nested one-element arrays, written by hand: object i is an
// array holding object i+1, the last is an empty array.
std::string nestedBinaryArrays(int depth) {
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (int i = 0; i < depth; ++i) {
    // Object i starts where the bytes end so far. Its offset is kept for the table written after
    // all objects.
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    const bool last = i == depth - 1;
    // Per the header comment, 0xA1 marks a one-element array and 0xA0 the final empty one.
    bytes.push_back(static_cast<char>(last ? 0xA0 : 0xA1));
    if (!last) {
      const std::uint32_t child = static_cast<std::uint32_t>(i + 1);
      // The reference to object i + 1 takes four bytes, most significant first, to match the
      // reference size of 4 in the trailer. Object 0 at offset 8 is A1 00 00 00 01, so object 1
      // starts at 13.
      for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>((child >> (8 * k)) & 0xFF));
    }
  }
  // The offset table starts right after the last object.
  const auto table = static_cast<std::uint64_t>(bytes.size());
  for (const auto offset : offsets) {
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>((offset >> (8 * k)) & 0xFF));
  }
  std::string trailer(32, '\0');
  trailer[6] = 4;  // offset size
  trailer[7] = 4;  // reference size
  // Writes value as eight big-endian bytes at trailer[at] to trailer[at + 7].
  auto put = [&](int at, std::uint64_t value) {
    for (int k = 0; k < 8; ++k)
      trailer[static_cast<std::size_t>(at + 7 - k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
  };
  // Object count at 8, top object 0 at 16 and the table position at 24.
  put(8, static_cast<std::uint64_t>(depth));
  put(16, 0);
  put(24, table);
  return bytes + trailer;
}

TEST(PropertyListSerialization, NestingIsCapped) {
  // Builds depth nested opening array tags followed by as many closing tags.
  const auto xml = [](int depth) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) text += "<array>";
    for (int i = 0; i < depth; ++i) text += "</array>";
    return text + "</plist>";
  };
  const struct {
    const char* name;
    std::string bytes;
    bool accepted;
  } kCases[] = {
      {"xml 512", xml(512), true},
      {"xml 513", xml(513), false},
      {"xml 200000", xml(200000), false},
      {"binary 512", nestedBinaryArrays(512), true},
      {"binary 513", nestedBinaryArrays(513), false},
      {"binary 200000", nestedBinaryArrays(200000), false},
  };
  // 512 levels are read and 513 are refused in both formats, so the cap sits exactly between them;
  // 200000 lies far past it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(c.bytes).has_value(), c.accepted);
  }
}

// A key written twice must mean the same in both formats, or the widget would show a different
// state depending on which format the app happened to save.
TEST(PropertyListSerialization, ARepeatedKeyResolvesTheSameInXmlAndBinary) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>a</key><integer>1</integer><key>b</key><true/><key>a</key><integer>2</integer>"
      "</dict></plist>";
  // The same dictionary in binary: keys a, b, a (one key object used twice) and values 1,
  // true, 2; objects at 8, 15, 17, 19, 21, 22, the offset table at 24.
  const std::string binary = std::string("bplist00") +
                             std::string("\xD3\x01\x02\x01\x03\x04\x05", 7) +  // dictionary
                             "\x51"
                             "a"
                             "\x51"
                             "b"
                             "\x10\x01"
                             "\x09"
                             "\x10\x02" +
                             std::string("\x08\x0F\x11\x13\x15\x16", 6) +  // offsets
                             std::string(6, '\0') + "\x01\x01" +           // sizes
                             std::string("\0\0\0\0\0\0\0\x06", 8) +        // objects
                             std::string(8, '\0') +                        // top object
                             std::string("\0\0\0\0\0\0\0\x18", 8);         // table offset
  const auto fromXml = PropertyListSerialization::propertyListWithData(xml);
  const auto fromBinary = PropertyListSerialization::propertyListWithData(binary);
  ASSERT_TRUE(fromXml);
  ASSERT_TRUE(fromBinary);
  ASSERT_TRUE(fromXml->find("a"));
  EXPECT_EQ(*fromXml, *fromBinary);
  EXPECT_EQ(fromXml->find("a")->integerValue(), fromBinary->find("a")->integerValue());
  EXPECT_EQ(fromBinary->find("b")->booleanValue(), true);
}

TEST(PropertyListSerialization, BinaryCycleIsRefused) {
  std::string bytes = nestedBinaryArrays(2);
  // Object 0's marker is at byte 8 and its reference occupies bytes 9 to 12. Byte 12 is the low
  // byte of the reference 1, so zeroing it points object 0 at itself.
  bytes[12] = 0;  // object 0 now holds itself
  EXPECT_FALSE(PropertyListSerialization::propertyListWithData(bytes));
}

// Every single-byte change and every truncation of a binary property list is either read or
// refused; none may crash or read out of bounds (run under the sanitizers).
TEST(PropertyListSerialization, DamagedBinaryNeverCrashes) {
  const std::string valid =
      *PropertyListSerialization::dataWithPropertyList(sample(), PropertyListFormat::binary);
  int refused = 0;
  // Each proper prefix, from 0 bytes up to one byte short, must be refused, so refused ends equal
  // to the full size.
  for (std::size_t length = 0; length < valid.size(); ++length) {
    if (!PropertyListSerialization::propertyListWithData(
            Data::fromString(valid.substr(0, length)))) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, static_cast<int>(valid.size()));
  // Starting at 8 leaves the header alone, so every damaged copy still begins as a binary property
  // list.
  for (std::size_t at = 8; at < valid.size(); ++at) {
    for (const int value : {0x00, 0x01, 0x0F, 0x1F, 0x5F, 0x7F, 0x80, 0xAF, 0xDF, 0xFF}) {
      std::string damaged = valid;
      damaged[at] = static_cast<char>(value);
      // The result is ignored; only reading without a crash counts.
      PropertyListSerialization::propertyListWithData(Data::fromString(damaged));
    }
  }
}

TEST(PropertyListSerialization, BinaryValuesOfEveryWidth) {
  // Hand-written objects: a 1-byte integer; 16-byte integers with the high half zero (unsigned)
  // and all ones (signed), and an 8-byte one of all ones (signed); a 4-byte real, a UTF-16
  // string with a surrogate pair and a lone surrogate, and an ASCII string with a byte above 0x7F.
  std::string bytes = "bplist00";
  // Offsets are single bytes, so the whole object area must stay below 256 bytes.
  std::vector<std::uint8_t> offsets;
  auto object = [&](std::string_view encoded) {
    offsets.push_back(static_cast<std::uint8_t>(bytes.size()));
    bytes += encoded;
  };
  // Object 0 is the top array. Its seven one-byte references name objects 1 to 7 in order,
  // matching the order of the expected list.
  object(std::string("\xA7\x01\x02\x03\x04\x05\x06\x07", 8));
  object(std::string("\x10\xFE", 2));
  object(std::string("\x14\0\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 17));
  object(std::string(1, '\x14') + std::string(16, '\xFF'));
  object(std::string(1, '\x13') + std::string(8, '\xFF'));
  object(std::string("\x22\x3F\xC0\0\0", 5));
  object(std::string("\x64\xD8\x34\xDD\x1E\xDC\x00\x00\x41", 9));
  object(std::string("\x52\x41\xE9", 3));
  const auto table = bytes.size();
  for (const auto offset : offsets) bytes.push_back(static_cast<char>(offset));
  std::string trailer(32, '\0');
  // Offset size and reference size are one byte each.
  trailer[6] = 1;
  trailer[7] = 1;
  // Object count and table position each go in the last byte of their eight-byte big-endian field,
  // which only works while both stay below 256.
  trailer[15] = static_cast<char>(offsets.size());
  trailer[31] = static_cast<char>(table);
  const auto value = PropertyListSerialization::propertyListWithData(bytes + trailer);
  ASSERT_TRUE(value);
  // The 16-byte integer with a zero high half reads as unsigned, the lone surrogate becomes the
  // replacement character, and the ASCII-marked string's high byte is re-encoded as two UTF-8
  // bytes.
  EXPECT_EQ(*value, PropertyList::array({
                        PropertyList::integer(254),
                        PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max()),
                        PropertyList::integer(-1),
                        PropertyList::integer(-1),
                        PropertyList::real(1.5),
                        PropertyList::string("\xF0\x9D\x84\x9E\xEF\xBF\xBD"
                                             "A"),
                        PropertyList::string("A\xC3\xA9"),
                    }));
}

// A binary property list whose top object is an array of `count` references to one object,
// encoded as `element`.
std::string arrayOfOneObject(std::uint32_t count, std::string_view element) {
  std::string bytes = "bplist00";
  bytes += "\xAF\x12";  // an array with a four-byte count
  for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>((count >> (8 * k)) & 0xFF));
  // Each use adds one byte to the file, so the file grows with count while every reference names
  // the same single element.
  bytes.append(count, '\x01');  // one-byte references to object 1
  const auto elementOffset = static_cast<std::uint32_t>(bytes.size());
  bytes += element;
  const auto table = bytes.size();
  // The offset table holds object 0 at 8, just past the header, and object 1 after the references.
  for (const std::uint32_t offset : {8u, elementOffset}) {
    for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<char>((offset >> (8 * k)) & 0xFF));
  }
  std::string trailer(32, '\0');
  // Four-byte offsets, one-byte references and two objects; the top object stays 0.
  trailer[6] = 4;
  trailer[7] = 1;
  trailer[15] = 2;
  // The table position goes into the last eight bytes, most significant first.
  for (int k = 0; k < 8; ++k) {
    trailer[static_cast<std::size_t>(31 - k)] = static_cast<char>((table >> (8 * k)) & 0xFF);
  }
  return bytes + trailer;
}

TEST(PropertyListSerialization, ReadingStaysInProportionToTheFile) {
  // Shared text and data are read once, but whoever prints or writes the result copies them
  // at every use: so every use is charged, and 64 KiB used 65,536 times (4 GiB from a file of
  // 128 KiB) is refused, while a few dozen uses are read and shared.
  const auto withLength = [](const char* marker, std::uint32_t length, char fill) {
    // Marker, then the length as four big-endian bytes, then length copies of fill.
    std::string object = marker;
    for (const int k : {3, 2, 1, 0})
      object.push_back(static_cast<char>((length >> (8 * k)) & 0xFF));
    return object.append(length, fill);
  };
  const struct {
    const char* name;
    std::string element;
    std::uint32_t uses;
    bool accepted;
  } kCases[] = {
      {"text used 64 times", withLength("\x5F\x12", 64 * 1024, 'x'), 64, true},
      {"text used 65,536 times", withLength("\x5F\x12", 64 * 1024, 'x'), 64 * 1024, false},
      {"data used 64 times", withLength("\x4F\x12", 64 * 1024, '\x01'), 64, true},
      {"data used 65,536 times", withLength("\x4F\x12", 64 * 1024, '\x01'), 64 * 1024, false},
  };
  // 64 uses of 64 KiB expand to 4 MiB and are read; 65,536 uses expand to 4 GiB and must be
  // refused with an error naming the size.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto shared = PropertyListSerialization::propertyListWithData(
        Data::fromString(arrayOfOneObject(c.uses, c.element)), &error);
    ASSERT_EQ(shared.has_value(), c.accepted) << error;
    if (shared) {
      // An accepted array holds one entry per reference.
      EXPECT_EQ(shared->arrayValue()->size(), c.uses);
    } else {
      EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
  }
  // Twenty million references to one integer would take far more memory than the file.
  std::string error;
  // Each reference costs one byte of file, so about 20 MB of file would expand to twenty million
  // values. Either error text is allowed.
  EXPECT_FALSE(PropertyListSerialization::propertyListWithData(
      Data::fromString(arrayOfOneObject(20'000'000, "\x10\x07")), &error));
  EXPECT_TRUE(error.find("too large") != std::string::npos ||
              error.find("too many values") != std::string::npos)
      << error;
}

TEST(PropertyListSerialization, XmlValuesAndSyntax) {
  // Wraps a body in the usual XML declaration, DOCTYPE and plist element.
  const auto inPlist = [](std::string body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
           "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
  };
  // Integers accept surrounding spaces and a plus sign, and values above the signed maximum read
  // as unsigned. CDATA is taken raw, so its &amp; stays literal, while comments vanish. A bare
  // root with no plist element is read. A DOCTYPE is skipped even with quotes or an internal
  // subset, but a second one, one after the root, or an unclosed one is refused.
  const struct {
    const char* name;
    std::string xml;
    // std::nullopt means the text must be refused; any value means it must read as exactly that.
    std::optional<PropertyList> expected;
  } kCases[] = {
      {"entities", inPlist("<string>a &lt;&amp;&gt; &quot;&apos; &#1055;&#x43e;</string>"),
       PropertyList::string("a <&> \"' По")},
      {"cdata and comments", inPlist("<string>a<![CDATA[<b>&amp;]]><!-- c -->d</string>"),
       PropertyList::string("a<b>&amp;d")},
      {"empty string", inPlist("<string/>"), PropertyList::string("")},
      {"integers",
       inPlist("<array><integer> -42 </integer><integer>+9223372036854775807</integer>"
               "<integer>9223372036854775808</integer><integer>18446744073709551615</integer>"
               "<integer>-9223372036854775808</integer></array>"),
       PropertyList::array(
           {PropertyList::integer(-42),
            PropertyList::integer(std::numeric_limits<std::int64_t>::max()),
            PropertyList::unsignedInteger(std::uint64_t{1} << 63),
            PropertyList::unsignedInteger(std::numeric_limits<std::uint64_t>::max()),
            PropertyList::integer(std::numeric_limits<std::int64_t>::min())})},
      {"integer past 2^64", inPlist("<integer>18446744073709551616</integer>"), std::nullopt},
      {"integer below -2^63", inPlist("<integer>-9223372036854775809</integer>"), std::nullopt},
      {"reals", inPlist("<array><real>2.5</real><real>-inf</real><real>1E3</real></array>"),
       PropertyList::array({PropertyList::real(2.5),
                            PropertyList::real(-std::numeric_limits<double>::infinity()),
                            PropertyList::real(1000)})},
      {"date", inPlist("<date>2026-12-12T23:26:22Z</date>"),
       PropertyList::date(Date::fromTimeIntervalSince1970(1797117982))},
      {"data", inPlist("<data>\n\tYSBi\n\tYw==\n</data>"),
       PropertyList::data(Data::fromString("a bc"))},
      {"booleans", inPlist("<array><true/><false></false></array>"),
       PropertyList::array({PropertyList::boolean(true), PropertyList::boolean(false)})},
      {"dictionary", inPlist("<dict><key>a</key><dict/><key>b</key><array/></dict>"),
       dictionary({{"a", dictionary({})}, {"b", PropertyList::array({})}})},
      {"no plist element", "<dict><key>k</key><true/></dict>",
       dictionary({{"k", PropertyList::boolean(true)}})},
      {"comments between elements",
       inPlist("<!-- x --><dict><!-- y --><key>k</key><!-- z --><true/></dict><!-- w -->"),
       dictionary({{"k", PropertyList::boolean(true)}})},
      {"comment opened inside the DOCTYPE",
       "<!DOCTYPE plist <!-- ><plist><array><array></array></array></plist>-->", std::nullopt},
      {"DOCTYPE with an internal subset",
       "<!DOCTYPE plist [ <!ENTITY x \"a>b\"> ]><plist><true/></plist>",
       PropertyList::boolean(true)},
      {"DOCTYPE with > and [ in quotes", "<!DOCTYPE plist SYSTEM \"a>[b\"><plist><true/></plist>",
       PropertyList::boolean(true)},
      {"[ after the DOCTYPE", "<!DOCTYPE plist><plist><string>[a]</string></plist>",
       PropertyList::string("[a]")},
      {"DOCTYPE after a comment", "<!-- c --><!DOCTYPE plist><true/>", PropertyList::boolean(true)},
      {"two DOCTYPEs", "<!DOCTYPE plist><!DOCTYPE plist><plist><true/></plist>", std::nullopt},
      {"DOCTYPE after the root", "<true/><!DOCTYPE plist>", std::nullopt},
      {"DOCTYPE unclosed", "<!DOCTYPE plist [ <!ENTITY x \"y\"> <plist><true/></plist>",
       std::nullopt},
      {"key without value", inPlist("<dict><key>k</key></dict>"), std::nullopt},
      {"value without key", inPlist("<dict><true/></dict>"), std::nullopt},
      {"key in an array", inPlist("<array><key>k</key></array>"), std::nullopt},
      {"mismatched close", inPlist("<array></dict>"), std::nullopt},
      {"unknown element", inPlist("<uid>1</uid>"), std::nullopt},
      {"unknown entity", inPlist("<string>&nbsp;</string>"), std::nullopt},
      {"surrogate entity", inPlist("<string>&#xD800;</string>"), std::nullopt},
      {"bad integer", inPlist("<integer>12x</integer>"), std::nullopt},
      {"bad date", inPlist("<date>2026-13-12T23:26:22Z</date>"), std::nullopt},
      {"impossible day", inPlist("<date>2026-02-31T00:00:00Z</date>"), std::nullopt},
      {"leap second", inPlist("<date>2026-12-31T23:59:60Z</date>"), std::nullopt},
      {"bad base64", inPlist("<data>YS*i</data>"), std::nullopt},
      {"invalid utf-8", inPlist("<string>\xC0\xAF</string>"), std::nullopt},
      {"raw < in text", inPlist("<string>a<b</string>"), std::nullopt},
      {"text after the end", inPlist("<true/>") + "<true/>", std::nullopt},
      {"unclosed", "<plist><array><true/>", std::nullopt},
      {"empty plist", "<plist></plist>", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto value = PropertyListSerialization::propertyListWithData(c.xml);
    // The optionals are compared, so a refusal passes only where nullopt is expected.
    EXPECT_EQ(value, c.expected);
  }
}

TEST(PropertyList, AccessorsAnswerOnlyForTheirKind) {
  const PropertyList text = PropertyList::string("x");
  EXPECT_EQ(text.kind(), PropertyListKind::string);
  EXPECT_EQ(text.stringValue(), "x");
  // Each accessor for another kind gives an empty result, and find on a non-dictionary gives null.
  EXPECT_FALSE(text.booleanValue());
  EXPECT_FALSE(text.integerValue());
  EXPECT_FALSE(text.dataValue());
  EXPECT_EQ(text.arrayValue(), nullptr);
  EXPECT_EQ(text.find("x"), nullptr);
  const PropertyList values = sample();
  ASSERT_NE(values.find("int"), nullptr);
  EXPECT_EQ(values.find("int")->integerValue(), -42);
  EXPECT_EQ(values.find("missing"), nullptr);
  // A default-constructed PropertyList is an empty dictionary.
  EXPECT_TRUE(PropertyList().dictionaryValue()->empty());
}

}  // namespace
}  // namespace zelto::foundation
