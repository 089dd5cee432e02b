// The one bounded reader of streams (standard input, pipes, FIFOs, character devices), so that
// an endless input cannot grow without bound.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zelto::foundation {

// Standard input to its end. Nothing, with a one-line reason in *error, when it cannot be read
// or holds more than `maxBytes` (then *tooLarge is set, and reading stopped just past the bound).
std::optional<std::string> readStandardInput(std::size_t maxBytes, std::string* error,
                                             bool* tooLarge = nullptr);

// True when `path` leads to a pipe, a FIFO or a character device (such as the /dev/fd/N a
// shell's process substitution gives), which is read as a stream rather than as a file.
bool isStreamPath(const std::filesystem::path& path);

// The stream at `path` to its end, as readStandardInput reads standard input. Opening a FIFO
// waits for its writer, as reading standard input waits for input.
std::optional<std::string> readStreamPath(const std::filesystem::path& path, std::size_t maxBytes,
                                          std::string* error, bool* tooLarge = nullptr);

}  // namespace zelto::foundation
