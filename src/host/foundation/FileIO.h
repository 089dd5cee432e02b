// Whole-file reads that never block on special files, and atomic whole-file writes.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Which file a path named when it was looked at: nothing, or this device and inode.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What `path` names now, without following a symbolic link at its end.
FileIdentity currentFileIdentity(const std::filesystem::path& path);

// As readRegularFile, without copying the bytes again. `identity`, when given, receives the
// file that was opened (also when it is refused for its type or size).
std::optional<Data> readRegularFileData(const std::filesystem::path& path, std::size_t maxBytes,
                                        std::string* error = nullptr,
                                        FileIdentity* identity = nullptr);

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

// How writeFileAtomically treats what it replaces.
struct AtomicWriteOptions {
  FileDurability durability = FileDurability::flushed;
  SpecialTargets special = SpecialTargets::writeInto;
  // When false, a symbolic link at the path is itself replaced by the new file, never followed.
  bool followLinks = true;
  // The file the new bytes were made from (after links): when the path names another file by
  // the time it would be replaced, nothing is written and `error` ends in "nothing was changed".
  std::optional<FileIdentity> expected;
};

// Writes a temporary file beside `path`, flushes it to disk (unless the options say not to)
// and renames it over `path`, so a reader sees the old file or the new one, never a part. On
// failure the temporary is removed and the old file is left as it was. A file that already
// holds exactly `bytes` is left alone.
//
// A symbolic link is followed unless the options say not to: the file it leads to is replaced
// atomically (or created, when the link dangles) and the link stays. A character device or a
// FIFO is written into directly (a FIFO without a reader fails at once instead of waiting)
// unless `special` refuses it; directories, sockets and block devices are always refused, never
// replaced. A replaced file keeps its mode (less the set-user-ID and set-group-ID bits), owner
// and group, as far as the caller may set them; a new file gets 0666 less the umask, which is
// never changed. SIGINT, SIGTERM and SIGHUP wait until the temporary file is renamed or
// removed, so none is left behind.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AtomicWriteOptions& options, std::string* error = nullptr);

inline bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                std::string* error = nullptr,
                                FileDurability durability = FileDurability::flushed,
                                SpecialTargets special = SpecialTargets::writeInto) {
  return writeFileAtomically(path, bytes, AtomicWriteOptions{durability, special, true, {}}, error);
}

// Makes `folder` (mode 0700) when it is missing, and says whether it is a folder only the
// caller can change: a real directory, not a symbolic link, owned by the caller and writable
// by no one else. Nothing but `error` (one line) when it is not.
bool preparePrivateFolder(const std::filesystem::path& folder, std::string* error = nullptr);

// Where a write to `path` lands: `path` with its symbolic links followed, as far as they lead
// (the last one may dangle). Nothing when the links loop or cannot be read.
std::optional<std::filesystem::path> resolveWriteTarget(const std::filesystem::path& path,
                                                        std::string* error = nullptr);

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes the place of standard input, output or error (and receives its messages).
// Programs call it first thing.
void openStandardDescriptors();

// Flushes standard output (the C++ stream and the C stream under it) and says whether all that
// was written to it arrived; `error` says what failed, with the reason when it is known. Programs
// call it once, on their way out, so that a full disk or a closed pipe is not taken for success.
bool flushStandardOutput(std::string* error = nullptr);

}  // namespace zelto::foundation
