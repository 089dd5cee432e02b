#include "host/foundation/StandardInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zelto::foundation {

std::optional<std::string> readStandardInput(std::size_t maxBytes, std::string* error,
                                             bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  // Read into pieces of their own and stop past the cap, so an endless input costs the cap
  // once (a growing string would hold up to twice it); the pieces are joined, each freed as it
  // is copied, only when the input has ended.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::vector<std::string> pieces;
  std::size_t total = 0;
  while (true) {
    if (pieces.empty() || pieces.back().size() == kPiece) {
      pieces.emplace_back();
      pieces.back().reserve(kPiece);
    }
    std::string& piece = pieces.back();
    const std::size_t used = piece.size();
    piece.resize(kPiece);
    const ssize_t got = ::read(STDIN_FILENO, piece.data() + used, kPiece - used);
    piece.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = std::string("cannot read standard input: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total > maxBytes) {
      if (error) {
        *error = "standard input is too large (more than " + std::to_string(maxBytes) + " bytes)";
      }
      if (tooLarge) *tooLarge = true;
      return std::nullopt;
    }
  }
  std::string bytes;
  bytes.reserve(total);
  for (auto& piece : pieces) {
    bytes += piece;
    std::string().swap(piece);
  }
  return bytes;
}

}  // namespace zelto::foundation
