// The one bounded reader of standard input, so that an endless input cannot grow without bound.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zelto::foundation {

// Standard input to its end. Nothing, with a one-line reason in *error, when it cannot be read
// or holds more than `maxBytes` (then *tooLarge is set, and reading stopped just past the bound).
std::optional<std::string> readStandardInput(std::size_t maxBytes, std::string* error,
                                             bool* tooLarge = nullptr);

}  // namespace zelto::foundation
