#include "host/render/PngWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelto::render {
namespace {

constexpr std::uint32_t kAdlerBase = 65521;
// The most bytes whose sums cannot overflow 32 bits before they are reduced, a multiple of 16.
constexpr std::size_t kAdlerBlock = 5552;

// zlib's checksum of `size` bytes, continuing from `adler`: sixteen bytes at a time with SSE2.
std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* p, std::size_t size) {
  std::uint32_t a = adler & 0xffff;
  std::uint32_t b = adler >> 16;
  while (size > 0) {
    std::size_t length = std::min(size, kAdlerBlock);
    size -= length;
#if defined(__SSE2__)
    if (length >= 16) {
      // Over k chunks of 16 bytes: a gains every byte; b gains 16 * k * a, 16 times the bytes
      // of the chunks before each chunk, and each byte weighted 16 down to 1 by its place.
      const std::size_t chunks = length / 16;
      const __m128i zero = _mm_setzero_si128();
      const __m128i weightsHigh = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
      const __m128i weightsLow = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
      __m128i sums = zero;      // the bytes so far, in two 64-bit lanes
      __m128i before = zero;    // the sums before each chunk, added up
      __m128i weighted = zero;  // the weighted bytes, in four 32-bit lanes
      for (std::size_t k = 0; k < chunks; ++k, p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        before = _mm_add_epi64(before, sums);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, zero));
        weighted = _mm_add_epi32(
            weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsHigh),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsLow)));
      }
      alignas(16) std::uint64_t lanes[2];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
      const std::uint64_t byteSum = lanes[0] + lanes[1];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), before);
      const std::uint64_t beforeSum = lanes[0] + lanes[1];
      alignas(16) std::uint32_t words[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(words), weighted);
      const std::uint64_t weightedSum = std::uint64_t{words[0]} + words[1] + words[2] + words[3];
      b = static_cast<std::uint32_t>(
          (b + 16 * chunks * std::uint64_t{a} + 16 * beforeSum + weightedSum) % kAdlerBase);
      a = static_cast<std::uint32_t>((a + byteSum) % kAdlerBase);
      length -= chunks * 16;
    }
#endif
    for (; length > 0; --length) {
      a += *p++;
      b += a;
    }
    a %= kAdlerBase;
    b %= kAdlerBase;
  }
  return (b << 16) | a;
}

std::uint32_t adlerCombine(std::uint32_t first, std::uint32_t second, std::size_t secondLength) {
  // Appending n bytes adds their sum to a, and to b n times the old a plus what b of the bytes
  // alone counts beyond its start of 1.
  const std::uint64_t n = secondLength % kAdlerBase;
  const std::uint64_t a1 = first & 0xffff;
  const std::uint64_t b1 = first >> 16;
  const std::uint64_t a2 = second & 0xffff;
  const std::uint64_t b2 = second >> 16;
  const std::uint64_t a = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
  const std::uint64_t b = (b1 + b2 + n * a1 + kAdlerBase - n) % kAdlerBase;
  return static_cast<std::uint32_t>(b << 16 | a);
}

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    table[n] = c;
  }
  return table;
}();

std::uint32_t crc32(const char* p, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc = kCrcTable[(crc ^ static_cast<std::uint8_t>(p[i])) & 0xff] ^ (crc >> 8);
  }
  return ~crc;
}

void putBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void appendChunk(std::string& out, const char* type, std::string_view data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  putBigEndian(out, crc32(out.data() + start, out.size() - start));
}

// How many bytes from `a` and `b` on are the same, up to `limit`.
std::size_t sameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
#if defined(__SSE2__)
  for (; n + 16 <= limit; n += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + n));
    const unsigned differ =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xffff;
    if (differ != 0) return n + static_cast<std::size_t>(__builtin_ctz(differ));
  }
#endif
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Deflate's alphabets (RFC 1951, 3.2.5).
constexpr std::size_t kMinCopy = 3;
constexpr std::size_t kMaxCopy = 258;
constexpr std::size_t kMaxDistance = 32768;
constexpr std::size_t kPixelBytes = 4;
constexpr int kEndOfBlock = 256;
constexpr int kLiteralLengthSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kMaxCodeLength = 15;
constexpr int kMaxCodeLengthCodeLength = 7;
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                           15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the code lengths of the code-length alphabet are sent.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

constexpr std::array<std::uint8_t, kMaxCopy + 1> kLengthSymbol = [] {
  std::array<std::uint8_t, kMaxCopy + 1> table{};
  for (std::size_t length = kMinCopy; length <= kMaxCopy; ++length) {
    std::uint8_t code = 0;
    while (code + 1 < 29 && kLengthBase[code + 1] <= length) ++code;
    table[length] = code;
  }
  return table;
}();

// Distances up to 256 look their symbol up directly, longer ones by their 128s: past 256, each
// symbol's range starts one past a multiple of 128.
constexpr std::array<std::uint8_t, 512> kDistanceSymbol = [] {
  std::array<std::uint8_t, 512> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::size_t distance = i < 256 ? i + 1 : ((i - 256) << 7) + 1;
    std::uint8_t code = 0;
    while (code + 1 < kDistanceSymbols && kDistanceBase[code + 1] <= distance) ++code;
    table[i] = code;
  }
  return table;
}();

std::size_t distanceSymbol(std::size_t distance) {
  return kDistanceSymbol[distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7)];
}

// A symbol of a block: a literal byte, or a copy with its length and distance.
constexpr std::uint32_t kCopy = 1u << 31;
std::uint32_t copySymbol(std::size_t length, std::size_t distance) {
  return kCopy | static_cast<std::uint32_t>(length) << 16 | static_cast<std::uint32_t>(distance);
}

// Huffman code lengths for `frequencies`, none longer than `limit`. At least two symbols get a
// code, so that every code is complete, as strict decoders want. When the plain code is too
// deep, the counts are halved until it is not; for the small alphabets here that is rare and
// costs little.
std::vector<std::uint8_t> codeLengths(std::vector<std::uint32_t> frequencies, int limit) {
  const std::size_t n = frequencies.size();
  std::size_t used = 0;
  for (const std::uint32_t f : frequencies) used += f > 0 ? 1 : 0;
  for (std::size_t i = 0; i < n && used < 2; ++i) {
    if (frequencies[i] == 0) {
      frequencies[i] = 1;
      ++used;
    }
  }
  std::vector<std::uint8_t> lengths(n, 0);
  for (;;) {
    std::vector<std::pair<std::uint64_t, std::size_t>> leaves;  // (count, symbol), ascending
    for (std::size_t i = 0; i < n; ++i) {
      if (frequencies[i] > 0) leaves.emplace_back(frequencies[i], i);
    }
    std::sort(leaves.begin(), leaves.end());
    // Two queues: the leaves in order, and the joined nodes, which come out in order too.
    const std::size_t m = leaves.size();
    std::vector<std::uint64_t> weight(2 * m - 1);
    std::vector<std::size_t> parent(2 * m - 1, 0);
    for (std::size_t i = 0; i < m; ++i) weight[i] = leaves[i].first;
    std::size_t leaf = 0;
    std::size_t joined = m;
    for (std::size_t next = m; next < 2 * m - 1; ++next) {
      std::size_t pick[2];
      for (std::size_t& p : pick) {
        p = leaf < m && (joined >= next || weight[leaf] <= weight[joined]) ? leaf++ : joined++;
      }
      weight[next] = weight[pick[0]] + weight[pick[1]];
      parent[pick[0]] = next;
      parent[pick[1]] = next;
    }
    std::vector<int> depth(2 * m - 1, 0);
    int deepest = 0;
    for (std::size_t i = 2 * m - 1; i-- > 0;) {
      if (i != 2 * m - 2) depth[i] = depth[parent[i]] + 1;
      if (i < m) deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= limit) {
      for (std::size_t i = 0; i < m; ++i) {
        lengths[leaves[i].second] = static_cast<std::uint8_t>(depth[i]);
      }
      return lengths;
    }
    for (std::uint32_t& f : frequencies) f = f > 0 ? (f + 1) / 2 : 0;
  }
}

std::uint32_t reverseBits(std::uint32_t code, int length) {
  std::uint32_t reversed = 0;
  for (int i = 0; i < length; ++i, code >>= 1) reversed = reversed << 1 | (code & 1u);
  return reversed;
}

// The canonical codes for `lengths`, bit-reversed for a stream written from the low bit up.
std::vector<std::uint32_t> canonicalCodes(const std::vector<std::uint8_t>& lengths) {
  int count[kMaxCodeLength + 1] = {};
  for (const std::uint8_t length : lengths) ++count[length];
  count[0] = 0;
  std::uint32_t next[kMaxCodeLength + 2] = {};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeLength; ++bits) {
    code = (code + static_cast<std::uint32_t>(count[bits - 1])) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] > 0) codes[i] = reverseBits(next[lengths[i]]++, lengths[i]);
  }
  return codes;
}

// One code length, or a run of them, as the block header sends it: a symbol of the code-length
// alphabet, with its extra bits.
struct LengthRun {
  std::uint8_t symbol;
  std::uint8_t extra;
  std::uint8_t extraBits;
};

std::vector<LengthRun> runsOf(const std::vector<std::uint8_t>& lengths) {
  std::vector<LengthRun> runs;
  for (std::size_t i = 0; i < lengths.size();) {
    const std::uint8_t value = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138)) {
        runs.push_back({18, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11), 7});
      }
      if (run >= 3) {
        runs.push_back({17, static_cast<std::uint8_t>(run - 3), 3});
        run = 0;
      }
    } else {
      runs.push_back({value, 0, 0});
      --run;
      for (; run >= 3; run -= std::min<std::size_t>(run, 6)) {
        runs.push_back({16, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3), 2});
      }
    }
    for (; run > 0; --run) runs.push_back({value, 0, 0});
  }
  return runs;
}

// Below this length, a copy from the row above or the pixel before is checked against the last
// place the same four bytes were seen, in a table of 2^kRecentBits places.
constexpr std::size_t kLookFurtherBelow = 16;

// Symbols per block: each block gets codes of its own, and the pending symbols stay small.
constexpr std::size_t kBlockSymbols = std::size_t{1} << 15;

}  // namespace

PngWriter::PngWriter(int width, int height)
    : rowBytes_(1 + static_cast<std::size_t>(width) * kPixelBytes),
      keep_(std::max(kMaxDistance, rowBytes_)),
      history_(2 * keep_ + rowBytes_, 0),
      rowStart_(keep_),
      recent_(std::size_t{1} << kRecentBits, 0) {
  symbols_.reserve(kBlockSymbols);
  out_.reserve(4096);
  out_.append("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  putBigEndian(header, static_cast<std::uint32_t>(width));
  putBigEndian(header, static_cast<std::uint32_t>(height));
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, deflate, filter set 0, no interlace
  appendChunk(out_, "IHDR", header);
  // The card's colours are sRGB values; without the chunk a colour-managed viewer may take them
  // for the display's own space and shift them.
  appendChunk(out_, "sRGB", std::string(1, '\0'));  // rendering intent: perceptual
  idatStart_ = out_.size();
  out_.append("\0\0\0\0IDAT", 8);  // the length is set once the stream is complete
  out_.append("\x78\x01", 2);      // zlib's header: deflate with a 32 KiB window
}

std::uint8_t* PngWriter::nextRow() {
  if (rowStart_ + rowBytes_ > history_.size()) {
    // Slide: what a copy can still reach moves to the front.
    const std::size_t drop = rowStart_ - keep_;
    std::memmove(history_.data(), history_.data() + drop, keep_);
    historyStart_ += drop;
    rowStart_ = keep_;
  }
  return history_.data() + rowStart_ + 1;
}

void PngWriter::addRow() {
  const std::uint8_t* row = history_.data() + rowStart_;
  takeRow(rows_ > 0 && std::memcmp(row + 1, row + 1 - rowBytes_, rowBytes_ - 1) == 0);
}

void PngWriter::repeatRow() {
  std::uint8_t* row = nextRow() - 1;
  if (rows_ == 0) return addRow();
  std::memcpy(row, row - rowBytes_, rowBytes_);
  takeRow(true);
}

void PngWriter::takeRow(bool repeated) {
  std::uint8_t* row = history_.data() + rowStart_;
  row[0] = 0;  // no filter: the copies from the row above do what the Up filter would
  if (!repeated) rowAdler_ = adler32(1, row, rowBytes_);
  adler_ = adlerCombine(adler_, rowAdler_, rowBytes_);
  if (repeated && rowBytes_ <= kMaxDistance) {
    if (runLength_ > 0 && runDistance_ != rowBytes_) endRun();
    runDistance_ = rowBytes_;
    runLength_ += rowBytes_;
  } else {
    codeRow();
  }
  rowStart_ += rowBytes_;
  ++rows_;
}

// The current row as copies and literals, greedily: a copy grows for as long as it matches, and
// where it stops the longest of the new copies starts. Where neither the row above nor the pixel
// before gives much, the last place the next four bytes were seen is tried, which finds repeated
// letters and edges.
void PngWriter::codeRow() {
  const std::uint8_t* stream = history_.data() + rowStart_ - rowBytes_;  // the row above first
  const std::size_t streamStart = historyStart_ + rowStart_ - rowBytes_;
  const std::size_t end = 2 * rowBytes_;
  const bool above = rows_ > 0 && rowBytes_ <= kMaxDistance;
  // The stream's first pixel has none before it.
  const std::size_t leftFrom = rows_ > 0 ? rowBytes_ : rowBytes_ + kPixelBytes;
  for (std::size_t at = rowBytes_; at < end;) {
    if (runLength_ > 0) {
      const std::size_t same = sameBytes(stream + at, stream + at - runDistance_, end - at);
      if (same > 0) {
        runLength_ += same;
        at += same;
        continue;
      }
      endRun();
    }
    const std::size_t fromAbove = above && stream[at] == stream[at - rowBytes_]
                                      ? sameBytes(stream + at, stream + at - rowBytes_, end - at)
                                      : 0;
    const std::size_t fromLeft = at >= leftFrom && stream[at] == stream[at - kPixelBytes]
                                     ? sameBytes(stream + at, stream + at - kPixelBytes, end - at)
                                     : 0;
    // On a tie the pixel before wins: it is the cheaper distance to code.
    std::size_t best = std::max(fromAbove, fromLeft);
    std::size_t distance = fromLeft >= fromAbove ? kPixelBytes : rowBytes_;
    if (best < kLookFurtherBelow && end - at >= 4) {
      std::uint32_t four;
      std::memcpy(&four, stream + at, 4);
      std::uint32_t& seen = recent_[(four * 2654435761u) >> (32 - kRecentBits)];
      const std::size_t here = streamStart + at;
      if (seen != 0 && here - (seen - 1) <= kMaxDistance) {
        const std::size_t back = here - (seen - 1);
        const std::size_t fromThere = sameBytes(stream + at, stream + at - back, end - at);
        if (fromThere > best && fromThere >= 4) {
          best = fromThere;
          distance = back;
        }
      }
      seen = static_cast<std::uint32_t>(here + 1);
    }
    if (best >= kMinCopy) {
      runDistance_ = distance;
      runLength_ = best;
      at += best;
    } else {
      pushSymbol(stream[at++]);
    }
  }
}

void PngWriter::endRun() {
  while (runLength_ > 0) {
    std::size_t length = std::min(runLength_, kMaxCopy);
    // Never leave a tail shorter than the shortest copy.
    if (runLength_ - length > 0 && runLength_ - length < kMinCopy) length = runLength_ - kMinCopy;
    pushSymbol(copySymbol(length, runDistance_));
    runLength_ -= length;
  }
}

void PngWriter::pushSymbol(std::uint32_t symbol) {
  symbols_.push_back(symbol);
  if (symbols_.size() == kBlockSymbols) writeBlock(false);
}

// One block with codes made for its own symbols (RFC 1951, 3.2.7).
void PngWriter::writeBlock(bool last) {
  std::vector<std::uint32_t> literalCounts(kLiteralLengthSymbols, 0);
  std::vector<std::uint32_t> distanceCounts(kDistanceSymbols, 0);
  literalCounts[kEndOfBlock] = 1;
  for (const std::uint32_t symbol : symbols_) {
    if ((symbol & kCopy) == 0) {
      ++literalCounts[symbol];
    } else {
      ++literalCounts[257 + kLengthSymbol[(symbol >> 16) & 0x1ff]];
      ++distanceCounts[distanceSymbol(symbol & 0xffff)];
    }
  }
  const std::vector<std::uint8_t> literalLengths = codeLengths(literalCounts, kMaxCodeLength);
  const std::vector<std::uint8_t> distanceLengths = codeLengths(distanceCounts, kMaxCodeLength);
  std::size_t literalsSent = kLiteralLengthSymbols;
  while (literalsSent > 257 && literalLengths[literalsSent - 1] == 0) --literalsSent;
  std::size_t distancesSent = kDistanceSymbols;
  while (distancesSent > 1 && distanceLengths[distancesSent - 1] == 0) --distancesSent;

  std::vector<std::uint8_t> allLengths(literalLengths.begin(),
                                       literalLengths.begin() + static_cast<long>(literalsSent));
  allLengths.insert(allLengths.end(), distanceLengths.begin(),
                    distanceLengths.begin() + static_cast<long>(distancesSent));
  const std::vector<LengthRun> runs = runsOf(allLengths);
  std::vector<std::uint32_t> runCounts(19, 0);
  for (const LengthRun& run : runs) ++runCounts[run.symbol];
  const std::vector<std::uint8_t> runLengths = codeLengths(runCounts, kMaxCodeLengthCodeLength);
  const std::vector<std::uint32_t> runCodes = canonicalCodes(runLengths);
  std::size_t runLengthsSent = 19;
  while (runLengthsSent > 4 && runLengths[kCodeLengthOrder[runLengthsSent - 1]] == 0) {
    --runLengthsSent;
  }

  putBits(last ? 1 : 0, 1);
  putBits(2, 2);  // Huffman codes of the block's own
  putBits(static_cast<std::uint32_t>(literalsSent - 257), 5);
  putBits(static_cast<std::uint32_t>(distancesSent - 1), 5);
  putBits(static_cast<std::uint32_t>(runLengthsSent - 4), 4);
  for (std::size_t i = 0; i < runLengthsSent; ++i) putBits(runLengths[kCodeLengthOrder[i]], 3);
  for (const LengthRun& run : runs) {
    putBits(runCodes[run.symbol], runLengths[run.symbol]);
    if (run.extraBits > 0) putBits(run.extra, run.extraBits);
  }

  const std::vector<std::uint32_t> literalCodes = canonicalCodes(literalLengths);
  const std::vector<std::uint32_t> distanceCodes = canonicalCodes(distanceLengths);
  for (const std::uint32_t symbol : symbols_) {
    if ((symbol & kCopy) == 0) {
      putBits(literalCodes[symbol], literalLengths[symbol]);
      continue;
    }
    const std::size_t length = (symbol >> 16) & 0x1ff;
    const std::size_t distance = symbol & 0xffff;
    const std::size_t lengthCode = kLengthSymbol[length];
    putBits(literalCodes[257 + lengthCode], literalLengths[257 + lengthCode]);
    putBits(static_cast<std::uint32_t>(length - kLengthBase[lengthCode]), kLengthExtra[lengthCode]);
    const std::size_t distanceCode = distanceSymbol(distance);
    putBits(distanceCodes[distanceCode], distanceLengths[distanceCode]);
    putBits(static_cast<std::uint32_t>(distance - kDistanceBase[distanceCode]),
            kDistanceExtra[distanceCode]);
  }
  putBits(literalCodes[kEndOfBlock], literalLengths[kEndOfBlock]);
  symbols_.clear();
}

std::string PngWriter::finish() {
  endRun();
  writeBlock(true);
  while (bitCount_ > 0) {
    out_.push_back(static_cast<char>(bits_));
    bits_ >>= 8;
    bitCount_ = std::max(0, bitCount_ - 8);
  }
  putBigEndian(out_, adler_);
  const std::size_t dataLength = out_.size() - idatStart_ - 8;
  for (int i = 0; i < 4; ++i) {
    out_[idatStart_ + static_cast<std::size_t>(i)] = static_cast<char>(dataLength >> (24 - 8 * i));
  }
  putBigEndian(out_, crc32(out_.data() + idatStart_ + 4, out_.size() - idatStart_ - 4));
  appendChunk(out_, "IEND", {});
  return std::move(out_);
}

}  // namespace zelto::render
