// Internal to the renderer: the PNG of straight RGBA rows, written a row at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelto::render {

// Writes an image as an 8-bit RGBA PNG with an sRGB chunk.
//
// Made for what the renderer draws: most rows of a card repeat the row above, and most of the
// rest is runs of one colour. The deflate stream is therefore made of copies of the row above
// and of the pixel before, found by comparing sixteen bytes at a time, and of copies from where
// the same four bytes were last seen (repeated letters), with the bytes in between as literals,
// in blocks Huffman-coded for their own symbols. That costs a small part of a
// general deflate's search and gives a smaller card; a photograph comes out barely smaller than
// its pixels.
class PngWriter {
 public:
  // `width` and `height` are positive and width * height * 4 fits an int.
  PngWriter(int width, int height);

  // Where the next row goes: width * 4 bytes of straight RGBA, to be taken by addRow().
  std::uint8_t* nextRow();
  // Takes the row put at nextRow().
  void addRow();
  // The next row is the same as the one before it, which the caller knows without converting
  // it. Not for the first row.
  void repeatRow();
  // The whole file, once `height` rows have been added.
  std::string finish();

 private:
  // Codes the row at rowStart_; `repeated` when it is the same as the row before.
  void takeRow(bool repeated);
  void codeRow();
  void endRun();
  void pushSymbol(std::uint32_t symbol);
  void writeBlock(bool last);
  // Deflate's bits go out from the low bit of each byte up; `count` is at most 32.
  void putBits(std::uint32_t value, int count) {
    bits_ |= static_cast<std::uint64_t>(value) << bitCount_;
    bitCount_ += count;
    if (bitCount_ >= 32) {
      const char bytes[4] = {static_cast<char>(bits_), static_cast<char>(bits_ >> 8),
                             static_cast<char>(bits_ >> 16), static_cast<char>(bits_ >> 24)};
      out_.append(bytes, 4);
      bits_ >>= 32;
      bitCount_ -= 32;
    }
  }

  static constexpr int kRecentBits = 13;

  std::size_t rowBytes_;  // a row in the stream: its filter byte, then the pixels
  std::size_t keep_;      // how much of the stream a copy can reach back, and the row above
  // The end of the stream so far, with what a copy can reach before the current row; it
  // slides forward when full.
  std::vector<std::uint8_t> history_;
  std::size_t historyStart_ = 0;  // where history_ begins, counted in the stream
  std::size_t rowStart_;          // where the current row goes in history_
  // Where four bytes with each hash were last seen, counted in the stream, plus one; 0 if not.
  std::vector<std::uint32_t> recent_;
  int rows_ = 0;
  std::uint32_t rowAdler_ = 1;  // the checksum of the previous row on its own
  std::uint32_t adler_ = 1;     // the checksum of the whole stream so far
  std::size_t runDistance_ = 0;
  std::size_t runLength_ = 0;           // a copy still growing; 0 when none
  std::vector<std::uint32_t> symbols_;  // the current block, before it is coded
  std::string out_;
  std::size_t idatStart_ = 0;
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
};

}  // namespace zelto::render
