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

// Writes a temporary file beside `path`, flushes it to disk (unless `durability` says not to)
// and renames it over `path`, so a reader sees the old file or the new one, never a part. On
// failure the temporary is removed and the old file is left as it was.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string* error = nullptr,
                         FileDurability durability = FileDurability::flushed);

// Flushes standard output (the C++ stream and the C stream under it) and says whether all that
// was written to it arrived; `error` says what failed, with the reason when it is known. Programs
// call it once, on their way out, so that a full disk or a closed pipe is not taken for success.
bool flushStandardOutput(std::string* error = nullptr);

}  // namespace zelto::foundation
