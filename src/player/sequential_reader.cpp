/*
 * Buffers a binary file for forward reading: buffer_ holds length_ valid bytes starting at file
 * offset bufferStart_, and offset_ indexes the next unread one. read and readSome serve bytes from
 * the buffer first. When it is empty they refill it with one readFile call, or send requests of
 * kBufferBytes or more straight into the caller's memory. skip and seekTo move within the buffer
 * when the target lies in it; otherwise they seek the stream and empty the buffer.
 */
#include "player/sequential_reader.h"

#include <algorithm>
#include <cstring>

namespace varnolith::plugins {

SequentialReader::SequentialReader(const std::filesystem::path& path) : buffer_(new unsigned char[kBufferBytes]) {
  // Unbuffered stream: our own buffer sits on top, and bulk reads reach the OS in one call.
  file_.rdbuf()->pubsetbuf(nullptr, 0);
  file_.open(path, std::ios::binary);
}

bool SequentialReader::read(void* destination, std::size_t n) {
  auto* out = static_cast<unsigned char*>(destination);
  const std::size_t buffered = std::min(n, length_ - offset_);
  std::memcpy(out, buffer_.get() + offset_, buffered);
  offset_ += buffered;
  out += buffered;
  n -= buffered;
  if (n == 0) return true;
  // The buffer is empty now.
  if (n >= kBufferBytes) {
    const std::size_t got = readFile(out, n);
    // Keeps position() right past the direct read, e.g. bufferStart_ 0, length_ 100, got 70000
    // puts the next byte at 70100.
    bufferStart_ += length_ + got;
    length_ = offset_ = 0;
    return got == n;
  }
  bufferStart_ += length_;
  length_ = readFile(buffer_.get(), kBufferBytes);
  offset_ = 0;
  if (length_ < n) {
    // The short refill's bytes count as consumed, uncopied, so position() lands on the file's end.
    offset_ = length_;
    return false;
  }
  std::memcpy(out, buffer_.get(), n);
  offset_ = n;
  return true;
}

std::size_t SequentialReader::readSome(void* destination, std::size_t n) {
  auto* out = static_cast<unsigned char*>(destination);
  if (offset_ == length_) {
    if (n >= kBufferBytes) {
      const std::size_t got = readFile(out, n);
      bufferStart_ += length_ + got;
      length_ = offset_ = 0;
      return got;
    }
    bufferStart_ += length_;
    length_ = readFile(buffer_.get(), kBufferBytes);
    offset_ = 0;
  }
  const std::size_t got = std::min(n, length_ - offset_);
  std::memcpy(out, buffer_.get() + offset_, got);
  offset_ += got;
  return got;
}

void SequentialReader::skip(std::uint64_t n) {
  if (n <= length_ - offset_) {
    offset_ += static_cast<std::size_t>(n);
    return;
  }
  seekTo(bufferStart_ + offset_ + n);
}

void SequentialReader::seekTo(std::uint64_t target) {
  // A target equal to bufferStart_ + length_ leaves offset_ == length_, and the next refill
  // continues from the stream's position, which is that byte.
  if (target >= bufferStart_ && target - bufferStart_ <= length_) {
    offset_ = static_cast<std::size_t>(target - bufferStart_);
    return;
  }
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(target), std::ios::beg);
  bufferStart_ = target;
  length_ = offset_ = 0;
}

std::size_t SequentialReader::readFile(unsigned char* out, std::size_t n) {
  // Once end of file sets eofbit this returns 0 until seekTo clears the state.
  if (!file_.good()) return 0;
  file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(file_.gcount());
}

}  // namespace varnolith::plugins
