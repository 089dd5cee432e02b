/*
 * Turns a property-list value into a short English phrase for diagnostics, naming its kind and,
 * for a scalar, its value. Text longer than 64 bytes and data report only their size; arrays and
 * dictionaries report only their kind.
 */
#include "host/foundation/Diagnostics.h"

namespace zelto::foundation {

std::string describeValue(const PropertyList& value) {
  switch (value.kind()) {
    case PropertyListKind::boolean:
      // Each case dereferences the accessor for the kind reported, relying on kind() and that
      // accessor to agree.
      return *value.booleanValue() ? "the boolean true" : "the boolean false";
    case PropertyListKind::integer:
      return "the integer " + std::to_string(*value.integerValue());
    case PropertyListKind::real:
      return "the real number " + std::to_string(*value.realValue());
    case PropertyListKind::string: {
      const std::string text = *value.stringValue();
      if (text.size() > 64) return "text of " + std::to_string(text.size()) + " bytes";
      return "the text \"" + text + "\"";
    }
    case PropertyListKind::data:
      return "data of " + std::to_string(value.dataValue()->size()) + " bytes";
    case PropertyListKind::date:
      return "the date " + value.dateValue()->iso8601();
    case PropertyListKind::array:
      return "an array";
    case PropertyListKind::dictionary:
      return "a dictionary";
    // Any kind not listed above is described only as "a value".
    default:
      return "a value";
  }
}

}  // namespace zelto::foundation
