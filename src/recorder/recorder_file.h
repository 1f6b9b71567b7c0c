// RecorderFile: the take's file as the disk writer sees it, written without a stream buffer so
// that every byte the writer counts is in the file, and a fault seam in front of every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace varnolith::plugins {

enum class FileOperation { Write, Seek, Flush, Truncate, Close };

// Asked before every file operation of the disk writer; tests use it to fail chosen calls the way
// a full disk, a file-size limit or a failing device does. Must outlive the writer that uses it.
class RecorderFileFaults {
 public:
  virtual ~RecorderFileFaults() = default;
  // [writer-thread] `position` is the file position before the call, `bytes` the bytes a write is
  // about to pass down. Returns 0 to let the call run, or an errno value (ENOSPC, EIO, EFBIG…) to
  // fail it without effect; lowering `bytes` makes a write short. Never blocks for long.
  virtual int before(FileOperation operation, std::uint64_t position, std::size_t& bytes) noexcept = 0;
};

class RecorderFile {
 public:
  RecorderFile() = default;
  // [writer-thread] Closes a file left open.
  ~RecorderFile();
  RecorderFile(const RecorderFile&) = delete;
  RecorderFile& operator=(const RecorderFile&) = delete;

  // [writer-thread] Creates a new file only (fails when anything exists at the path), readable
  // and writable; others may read it but not write it while it is open. Never on the audio thread.
  bool create(const std::filesystem::path& path, RecorderFileFaults* faults) noexcept;
  // [writer-thread] Writes all bytes at the current position, resuming after short writes; returns
  // how many reached the file (fewer only on an error). Never on the audio thread.
  std::size_t write(const void* data, std::size_t bytes) noexcept;
  // [writer-thread] Moves the position to `offset` from the start. Never on the audio thread.
  bool seek(std::uint64_t offset) noexcept;
  // [writer-thread] Cuts (or extends) the file to `length` bytes. Never on the audio thread.
  bool truncate(std::uint64_t length) noexcept;
  // [writer-thread] Commits the written data to the device. Never on the audio thread.
  bool flush() noexcept;
  // [writer-thread] Closes the file; the descriptor is released even when this reports an error.
  bool close() noexcept;

  bool isOpen() const noexcept { return open_; }
  std::uint64_t position() const noexcept { return position_; }
  // errno value of the last failed call (0 when none failed).
  int lastError() const noexcept { return lastError_; }
  // The platform's own code of the last failed call where errno is only its nearest match
  // (Windows); 0 otherwise.
  std::uint32_t lastSystemCode() const noexcept { return lastSystemCode_; }

 private:
  bool allowed(FileOperation operation, std::size_t& bytes) noexcept;
#ifdef _WIN32
  void failWith(std::uint32_t systemCode) noexcept;
#endif

#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  bool open_ = false;
  std::uint64_t position_ = 0;
  int lastError_ = 0;
  std::uint32_t lastSystemCode_ = 0;
  RecorderFileFaults* faults_ = nullptr;
};

// [main-thread] The system's words for a file error: the platform's message for `systemCode` when
// there is one, else the C library's for the errno value. Allocates; never on the audio thread.
std::string fileErrorText(int error, std::uint32_t systemCode);

// [any-thread] The file name of a take's path as UTF-8 text. Allocates; never on the audio thread.
std::string takeFileName(const std::filesystem::path& path);

}  // namespace varnolith::plugins
