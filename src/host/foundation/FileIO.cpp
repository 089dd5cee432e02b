#include "host/foundation/FileIO.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "host/foundation/FileDescriptor.h"

namespace zelto::foundation {
namespace {

void setError(std::string* error, const std::string& message) {
  if (error) *error = message;
}

std::string systemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Memory for file contents, left uninitialised: the read fills it. A large store is read into
// memory mapped on a huge-page boundary and marked for huge pages, so the kernel fills it in
// 2 MiB steps instead of faulting each 4 KiB page in: for a store of tens of megabytes that was
// a third of the whole read. The last partial huge page stays in small pages, so nothing is
// held beyond the file's own size.
class ByteBuffer {
 public:
  explicit ByteBuffer(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    if (capacity_ >= kHugePage) data_ = mapAligned(capacity_, &mapped_);
    if (data_ == nullptr) {
      mapped_ = 0;
      data_ = new std::uint8_t[capacity_];
    }
  }
  ~ByteBuffer() {
    if (mapped_ != 0) {
      ::munmap(data_, mapped_);
    } else {
      delete[] data_;
    }
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  std::uint8_t* data() { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  static std::uint8_t* mapAligned(std::size_t size, std::size_t* mapped) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t length = (size + page - 1) / page * page;
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + length + kHugePage;
    if (end > aligned + length)
      ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    auto* data = reinterpret_cast<std::uint8_t*>(aligned);
    // Only advice: where huge pages are off, the memory works as any other.
    ::madvise(data, length, MADV_HUGEPAGE);
    *mapped = length;
    return data;
  }

  std::size_t capacity_;
  std::size_t mapped_ = 0;
  std::uint8_t* data_ = nullptr;
};

FileIdentity identityOf(const struct stat& info) {
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

FileIdentity currentFileIdentity(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return identityOf(info);
}

std::optional<Data> readRegularFileData(const std::filesystem::path& path, std::size_t maxBytes,
                                        std::string* error, FileIdentity* identity) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat of the opened
  // descriptor then tells what the path really led to.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    setError(error, systemError("cannot open"));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    setError(error, systemError("cannot inspect"));
    return std::nullopt;
  }
  if (identity) *identity = identityOf(info);
  if (!S_ISREG(info.st_mode)) {
    setError(error, S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file");
    return std::nullopt;
  }
  const auto tooLarge = [&] {
    setError(error, "is larger than " + std::to_string(maxBytes) + " bytes");
    return std::nullopt;
  };
  const auto expected = static_cast<std::size_t>(info.st_size);
  if (expected > maxBytes) return tooLarge();
  // The file may grow while it is read: read to its end, but never past the cap.
  auto buffer = std::make_shared<ByteBuffer>(expected + 1);
  std::size_t used = 0;
  while (true) {
    if (used == buffer->capacity()) {
      if (used > maxBytes) return tooLarge();
      auto larger = std::make_shared<ByteBuffer>(std::min(maxBytes + 1, used * 2));
      std::memcpy(larger->data(), buffer->data(), used);
      buffer = std::move(larger);
    }
    const ssize_t got = ::read(fd.get(), buffer->data() + used, buffer->capacity() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      setError(error, systemError("cannot read"));
      return std::nullopt;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > maxBytes) return tooLarge();
  const std::uint8_t* bytes = buffer->data();
  return Data::borrowing(std::move(buffer), bytes, used);
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string* error) {
  const auto data = readRegularFileData(path, maxBytes, error);
  if (!data) return std::nullopt;
  return std::string(data->stringView());
}

std::optional<std::filesystem::path> resolveWriteTarget(const std::filesystem::path& path,
                                                        std::string* error) {
  std::filesystem::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(target, ec);
    if (ec || !std::filesystem::is_symlink(status)) return target;
    const auto next = std::filesystem::read_symlink(target, ec);
    if (ec) {
      setError(error, "cannot read the symbolic link: " + ec.message());
      return std::nullopt;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  setError(error, "too many levels of symbolic links");
  return std::nullopt;
}

namespace {

// Writes all of `bytes` into an existing device or FIFO.
bool writeInto(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  // O_NONBLOCK makes opening a FIFO that nobody reads fail at once instead of waiting forever.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    setError(error,
             errno == ENXIO ? std::string("a FIFO with no reader") : systemError("cannot open"));
    return false;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
    setError(error, "is not a character device or a FIFO");
    return false;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      setError(error, systemError("cannot write"));
      return false;
    }
    written += static_cast<std::size_t>(put);
  }
  if (::close(fd.release()) != 0) {
    setError(error, systemError("cannot close"));
    return false;
  }
  return true;
}

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime; they are delivered when it ends.
class DeferredSignals {
 public:
  DeferredSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~DeferredSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace

namespace {

// Creates a new file ".<leaf>.XXXXXX" in `folder` with `mode` (which the umask narrows, as for
// any new file), and puts its name in `name`.
int createTemporary(const std::filesystem::path& folder, const std::string& leaf, mode_t mode,
                    std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Appended piece by piece: GCC 12 at -O3 misreads `"." + string` as an overlapping copy.
    std::string file = ".";
    file += leaf;
    file += '.';
    for (int i = 0; i < 6; ++i) file += kLetters[random() % (sizeof kLetters - 1)];
    name = (folder / file).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& requested, std::string_view bytes,
                         const AtomicWriteOptions& options, std::string* error) {
  std::filesystem::path path = requested;
  if (options.followLinks) {
    const auto resolved = resolveWriteTarget(requested, error);
    if (!resolved) return false;
    path = *resolved;
  }
  struct stat existing {};
  const bool exists = ::lstat(path.c_str(), &existing) == 0;
  const auto changedMeanwhile = [&] {
    setError(error, "the file was replaced by another while it was changed; nothing was changed");
    return false;
  };
  if (options.expected && (exists ? identityOf(existing) : FileIdentity{}) != *options.expected) {
    return changedMeanwhile();
  }
  // A link is only found here when links are not followed; it is replaced as a new file would be.
  if (exists && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      setError(error, "is a directory");
      return false;
    }
    if (options.special == SpecialTargets::writeInto &&
        (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))) {
      return writeInto(path, bytes, error);
    }
    setError(error, "is not a regular file; refusing to replace it");
    return false;
  }
  const bool keepsAttributes = exists && S_ISREG(existing.st_mode);
  // The same bytes again change nothing: leaving the file alone spares everyone who watches it
  // a change that is none.
  if (keepsAttributes && static_cast<std::size_t>(existing.st_size) == bytes.size()) {
    if (const auto current = readRegularFile(path, bytes.size()); current && *current == bytes) {
      return true;
    }
  }
  const bool flush = options.durability == FileDurability::flushed;
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string name;
  const DeferredSignals deferred;
  // A new file is made 0666 and the kernel narrows it by the umask; a replacement starts
  // private and takes the old file's mode once its owner is set.
  FileDescriptor fd(
      createTemporary(folder, path.filename().string(), keepsAttributes ? 0600 : 0666, name));
  if (fd.get() < 0) {
    setError(error, systemError("cannot create a temporary file"));
    return false;
  }
  const auto fail = [&](const char* what) {
    setError(error, systemError(what));
    ::unlink(name.c_str());
    return false;
  };
  if (keepsAttributes) {
    // Root changing a user's file leaves it the user's. Anyone else may only give it to
    // themselves, which a rename does anyway, so a refusal here is not an error.
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      if (::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
        [[maybe_unused]] const int ignored =
            ::fchown(fd.get(), static_cast<uid_t>(-1), existing.st_gid);
      }
    }
    // A program that rewrites a file never passes on the right to run it as its owner.
    const mode_t mode = existing.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (::fchmod(fd.get(), mode) != 0) return fail("cannot set the mode of the temporary file");
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    written += static_cast<std::size_t>(put);
  }
  if (flush && ::fsync(fd.get()) != 0) return fail("cannot flush");
  if (::close(fd.release()) != 0) return fail("cannot close");
  // Checked again just before the rename: the write above may have taken a while.
  if (options.expected && currentFileIdentity(path) != *options.expected) {
    ::unlink(name.c_str());
    return changedMeanwhile();
  }
  if (::rename(name.c_str(), path.c_str()) != 0) return fail("cannot replace the file");
  // Make the rename itself durable; a failure here leaves a complete file in place.
  if (flush) {
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
  }
  return true;
}

bool preparePrivateFolder(const std::filesystem::path& folder, std::string* error) {
  const auto refuse = [&](const std::string& why) {
    setError(error, "'" + folder.string() + "' " + why);
    return false;
  };
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return refuse(std::string("cannot be made: ") + std::strerror(errno));
  }
  // Opened without following a link, so what is checked is the folder itself.
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP) return refuse("is a symbolic link, not a folder of its own; refusing it");
    if (errno == ENOTDIR) return refuse("is not a folder; refusing it");
    return refuse(std::string("cannot be opened: ") + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return refuse(systemError("cannot be inspected"));
  if (info.st_uid != ::geteuid()) return refuse("belongs to another user; refusing it");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return refuse("can be changed by other users; refusing it");
  }
  return true;
}

void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is taken, which is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened > 2) ::close(opened);
  }
}

bool flushStandardOutput(std::string* error) {
  errno = 0;
  std::cout.flush();
  int reason = errno;
  bool failed = std::cout.bad();
  if (!failed) {
    errno = 0;
    failed = std::fflush(stdout) != 0;
    reason = errno;
  }
  if (!failed && !std::ferror(stdout)) return true;
  // A write that failed earlier leaves only the stream's error flag behind, not its reason.
  std::string message = "cannot write to standard output";
  if (failed && reason != 0) message += std::string(": ") + std::strerror(reason);
  setError(error, message);
  return false;
}

}  // namespace zelto::foundation
