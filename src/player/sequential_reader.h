// SequentialReader: a file read front to back through one buffer, for the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>

namespace varnolith::plugins {

// Reads the file front to back through a small buffer, so that the many 8-byte chunk headers of a
// hostile file cost no system call each; a skip inside the buffer is free, a longer one seeks, and a
// large read (a data chunk) goes straight from the file into the caller's memory. Main or loader
// thread only ([main-thread]): it reads the disk.
class SequentialReader {
 public:
  explicit SequentialReader(const std::filesystem::path& path);

  bool isOpen() const { return file_.is_open(); }

  // Reads exactly n bytes at the current position; false (with an unknown amount consumed) if the
  // file ends first.
  bool read(void* destination, std::size_t n);
  // Reads up to n bytes (at least one, unless the file has ended); returns the count read.
  std::size_t readSome(void* destination, std::size_t n);
  // Moves forward by n bytes without reading them.
  void skip(std::uint64_t n);
  // Continues reading at the absolute file offset `target`.
  void seekTo(std::uint64_t target);
  // The file offset of the next byte to read.
  std::uint64_t position() const noexcept { return bufferStart_ + offset_; }

  static constexpr std::size_t kBufferBytes = 64 * 1024;

 private:
  std::size_t readFile(unsigned char* out, std::size_t n);

  std::ifstream file_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t length_ = 0;         // valid bytes in buffer_
  std::size_t offset_ = 0;         // next unread byte in buffer_
};

}  // namespace varnolith::plugins
