#include "host/foundation/StandardInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/foundation/FileDescriptor.h"

namespace zelto::foundation {
namespace {

// `fd` to its end; `what` names it in the reasons.
std::optional<std::string> readToEnd(int fd, const std::string& what, std::size_t maxBytes,
                                     std::string* error, bool* tooLarge) {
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
    const ssize_t got = ::read(fd, piece.data() + used, kPiece - used);
    piece.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (error) *error = "cannot read " + what + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total > maxBytes) {
      if (error) {
        *error = what + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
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

bool isStream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode); }

}  // namespace

std::optional<std::string> readStandardInput(std::size_t maxBytes, std::string* error,
                                             bool* tooLarge) {
  return readToEnd(STDIN_FILENO, "standard input", maxBytes, error, tooLarge);
}

bool isStreamPath(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && isStream(info.st_mode);
}

std::optional<std::string> readStreamPath(const std::filesystem::path& path, std::size_t maxBytes,
                                          std::string* error, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    if (error) *error = "cannot open '" + path.string() + "': " + std::strerror(errno);
    return std::nullopt;
  }
  // The path may have been replaced since it was looked at.
  if (!isStream(info.st_mode)) {
    if (error) *error = "'" + path.string() + "' is not a pipe, FIFO or character device";
    return std::nullopt;
  }
  return readToEnd(fd.get(), "'" + path.string() + "'", maxBytes, error, tooLarge);
}

}  // namespace zelto::foundation
