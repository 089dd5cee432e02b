// Makers of hostile input for the hardening tests: deeply nested documents, hand-built binary
// property lists, sparse files, and a look at the process's peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::testing {

inline std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// A dictionary property list in XML whose one key holds `body` as it is.
inline std::string xmlDictionaryWith(std::string_view key, std::string_view body,
                                     std::string_view prolog = "") {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)";
  xml += "\n";
  xml += prolog;
  xml += "<plist version=\"1.0\"><dict><key>";
  xml += key;
  xml += "</key>";
  xml += body;
  xml += "</dict></plist>\n";
  return xml;
}

// Writes binary property lists object by object, with 4-byte references and offsets, so that
// tests can make shapes no well-behaved writer makes: deep chains, shared objects.
class BinaryPlistBuilder {
 public:
  using Ref = std::uint32_t;

  Ref string(std::string_view ascii) {
    std::string bytes = marker(0x5, ascii.size());
    bytes += ascii;
    return add(std::move(bytes));
  }
  Ref boolean(bool value) { return add(std::string(1, value ? '\x09' : '\x08')); }
  // Adds an array whose members are filled in later with setArray (for chains built top down).
  Ref reserve() { return add({}); }
  void setArray(Ref at, const std::vector<Ref>& members) {
    std::string bytes = marker(0xA, members.size());
    for (const Ref r : members) bytes += bigEndian(r, 4);
    objects_[at] = std::move(bytes);
  }
  Ref array(const std::vector<Ref>& members) {
    const Ref at = reserve();
    setArray(at, members);
    return at;
  }
  Ref dictionary(const std::vector<std::pair<Ref, Ref>>& members) {
    std::string bytes = marker(0xD, members.size());
    for (const auto& m : members) bytes += bigEndian(m.first, 4);
    for (const auto& m : members) bytes += bigEndian(m.second, 4);
    return add(std::move(bytes));
  }

  std::string build(Ref top) const {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects_) {
      offsets.push_back(out.size());
      out += object;
    }
    const std::uint64_t table = out.size();
    for (const auto offset : offsets) out += bigEndian(offset, 4);
    out += std::string(6, '\0');
    out += '\x04';  // offset size
    out += '\x04';  // reference size
    out += bigEndian(objects_.size(), 8);
    out += bigEndian(top, 8);
    out += bigEndian(table, 8);
    return out;
  }

 private:
  static std::string bigEndian(std::uint64_t value, int width) {
    std::string out(static_cast<std::size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i) {
      out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
      value >>= 8;
    }
    return out;
  }
  static std::string marker(int type, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | static_cast<int>(count)));
    std::string out(1, static_cast<char>((type << 4) | 0xF));
    out += '\x13';  // an 8-byte integer follows
    out += bigEndian(count, 8);
    return out;
  }
  Ref add(std::string bytes) {
    objects_.push_back(std::move(bytes));
    return static_cast<Ref>(objects_.size() - 1);
  }

  std::vector<std::string> objects_;
};

// A store { key: [[[ ... ]]] } with `depth` arrays in a chain, in binary.
inline std::string deepBinaryStore(std::string_view key, std::size_t depth) {
  BinaryPlistBuilder b;
  const auto name = b.string(key);
  std::vector<BinaryPlistBuilder::Ref> chain;
  for (std::size_t i = 0; i < depth; ++i) chain.push_back(b.reserve());
  for (std::size_t i = 0; i + 1 < depth; ++i) b.setArray(chain[i], {chain[i + 1]});
  b.setArray(chain.back(), {});
  return b.build(b.dictionary({{name, chain.front()}}));
}

// Makes `path` a sparse file of `size` bytes: it takes no room on disk and reads as zeros.
inline bool makeSparseFile(const std::filesystem::path& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::ftruncate(fd, size) == 0;
  ::close(fd);
  return ok;
}

// The process's peak resident memory so far, in bytes.
inline std::uint64_t peakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// Every path below `root` (recursively), to show that nothing was created or removed.
inline std::set<std::filesystem::path> listTree(const std::filesystem::path& root) {
  std::set<std::filesystem::path> paths;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    paths.insert(it->path());
  }
  return paths;
}

}  // namespace zelto::testing
