// Writing JSON text: the one string and number writer of both programs; and the one way to make
// outside text safe for a line on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace zelto::foundation {

// `text` as a JSON string literal, quotes included. Invalid UTF-8 becomes U+FFFD; control
// characters (C0, DEL and C1), the line and paragraph separators and the characters that JSON
// reserves are escaped, so the literal never breaks a line for any reader.
std::string jsonString(std::string_view text);
// The same, appended to `out`.
void appendJsonString(std::string& out, std::string_view text);

// `text` made safe for one line of plain words on a terminal or in a log: invalid UTF-8 becomes
// U+FFFD, and each control character (ESC and BEL too) or line or paragraph separator becomes a
// space. What `status` prints as text, and what --verbose tells.
std::string singleLine(std::string_view text);

// A number as JSON: integers without a fraction, others in their shortest round-trip form;
// NaN and infinities (which JSON cannot hold) become null.
std::string jsonNumber(double value);

}  // namespace zelto::foundation
