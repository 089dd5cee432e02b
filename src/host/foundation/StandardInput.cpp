#include "host/foundation/StandardInput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelto::foundation {

std::optional<std::string> readStandardInput(std::size_t maxBytes, std::string* error,
                                             bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::string bytes;
  char chunk[1 << 16];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = std::string("cannot read standard input: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
    if (bytes.size() > maxBytes) {
      if (error) {
        *error = "standard input is too large (more than " + std::to_string(maxBytes) + " bytes)";
      }
      if (tooLarge) *tooLarge = true;
      return std::nullopt;
    }
  }
}

}  // namespace zelto::foundation
