// Whole-file reads that never block on special files, and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/foundation/Data.h"

namespace zelto::foundation {

// The bytes of a regular file of at most maxBytes. Directories, FIFOs, devices and sockets
// (also behind a symbolic link) are refused without blocking; `error` says why.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string* error = nullptr);

// As readRegularFile, without copying the bytes again.
std::optional<Data> readRegularFileData(const std::filesystem::path& path, std::size_t maxBytes,
                                        std::string* error = nullptr);

// How far a replacement must reach before the call returns.
enum class FileDurability {
  flushed,      // on disk, rename included: for stored data that must survive a crash
  replaceOnly,  // only atomic for readers: for output that is made again anyway
};

// What to do with an existing target that is not a regular file (after symbolic links).
enum class SpecialTargets {
  writeInto,  // a character device or a FIFO is written into; others are refused
  refuse,     // only a regular file or a missing path is accepted
};

// Writes a temporary file beside `path`, flushes it to disk (unless `durability` says not to)
// and renames it over `path`, so a reader sees the old file or the new one, never a part. On
// failure the temporary is removed and the old file is left as it was. A file that already
// holds exactly `bytes` is left alone.
//
// A symbolic link is followed: the file it leads to is replaced atomically (or created, when
// the link dangles) and the link stays. A character device or a FIFO is written into directly
// (a FIFO without a reader fails at once instead of waiting) unless `special` refuses it;
// directories, sockets and block devices are always refused, never replaced. SIGINT, SIGTERM
// and SIGHUP wait until the temporary file is renamed or removed, so none is left behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr,
                         FileDurability durability = FileDurability::flushed,
                         SpecialTargets special = SpecialTargets::writeInto);

// Where a write to `path` lands: `path` with its symbolic links followed, as far as they lead
// (the last one may dangle). Nothing when the links loop or cannot be read.
std::optional<std::filesystem::path> resolveWriteTarget(const std::filesystem::path& path,
                                                        std::string* error = nullptr);

// Flushes standard output (the C++ stream and the C stream under it) and says whether all that
// was written to it arrived; `error` says what failed, with the reason when it is known. Programs
// call it once, on their way out, so that a full disk or a closed pipe is not taken for success.
bool flushStandardOutput(std::string* error = nullptr);

}  // namespace zelto::foundation
