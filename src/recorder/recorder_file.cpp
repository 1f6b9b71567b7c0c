/*
 * Wraps the take's file in unbuffered platform calls: CreateFileW, WriteFile and the other handle
 * calls on Windows, and open, write, lseek, ftruncate, fdatasync and close elsewhere. Every
 * operation except create first asks the optional fault hook through allowed, which can fail it
 * with an errno value or shorten a write before any system call runs. A failure leaves its
 * errno-style value in lastError_ and, on Windows, the raw system code beside it, which
 * fileErrorText later turns into words. position_ is the offset the writer counts on: write
 * advances it by the bytes that landed, seek sets it, and truncate leaves it alone.
 */
#include "recorder/recorder_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace varnolith::plugins {
namespace {

#ifdef _WIN32
// Folds the Windows codes the writer can meet into the errno values the rest of the recorder
// compares against; any other code reads as EIO, so a Windows failure never leaves lastError_ at
// 0.
int errnoFor(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return EIO;
  }
}
#endif

}  // namespace

#ifdef _WIN32
// The errno match for the tests and the status; the code itself for the system's message.
void RecorderFile::failWith(std::uint32_t systemCode) noexcept {
  lastSystemCode_ = systemCode;
  lastError_ = errnoFor(systemCode);
}
#endif

RecorderFile::~RecorderFile() {
  if (open_) close();
}

// A hook error is stored with system code 0, so fileErrorText falls back to strerror for it. The
// hook sees the position before the call and may lower `bytes` in place.
bool RecorderFile::allowed(FileOperation operation, std::size_t& bytes) noexcept {
  if (faults_ == nullptr) return true;
  const int error = faults_->before(operation, position_, bytes);
  if (error == 0) return true;
  lastError_ = error;
  lastSystemCode_ = 0;
  return false;
}

// Resets the error fields and position before trying, so a failed create reports only its own
// error; faults_ is stored here, yet creation itself is not offered to the hook.
bool RecorderFile::create(const std::filesystem::path& path, RecorderFileFaults* faults) noexcept {
  faults_ = faults;
  position_ = 0;
  lastError_ = 0;
  lastSystemCode_ = 0;
#ifdef _WIN32
  // Others may read the take while it is being written, but not write it.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failWith(::GetLastError());
    return false;
  }
  handle_ = handle;
#else
  // O_EXCL also refuses a symlink at the path, dangling or not.
  fd_ = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    lastError_ = errno;
    return false;
  }
#endif
  open_ = true;
  return true;
}

// Loops until every byte lands: each round offers the remaining count to the hook, clamps whatever
// it hands back to that count, and advances done and position_ by what the system accepted.
// Example: 10,000 bytes with a hook that lowers each round to 4,096 take three rounds of 4,096,
// 4,096 and 1,808.
std::size_t RecorderFile::write(const void* data, std::size_t bytes) noexcept {
  const auto* from = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < bytes) {
    std::size_t chunk = bytes - done;
    if (!allowed(FileOperation::Write, chunk)) return done;
    chunk = std::min(chunk, bytes - done);
    std::size_t accepted = 0;
#ifdef _WIN32
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so one round passes at most 1 GiB; a zero count skips the
    // call and ends in the no-progress case below.
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(chunk, 1u << 30));
    if (ask > 0 && !::WriteFile(static_cast<HANDLE>(handle_), from + done, ask, &n, nullptr)) {
      failWith(::GetLastError());
      return done;
    }
    accepted = n;
#else
    const ssize_t n = chunk == 0 ? 0 : ::write(fd_, from + done, chunk);
    if (n < 0) {
      // An interrupted write is retried, which asks the hook again for the same remainder.
      if (errno == EINTR) continue;
      lastError_ = errno;
      return done;
    }
    accepted = static_cast<std::size_t>(n);
#endif
    // A hook that lowered the round to zero bytes also ends here.
    if (accepted == 0) {
      lastError_ = EIO;  // no progress: give up rather than spin
      return done;
    }
    done += accepted;
    position_ += accepted;
  }
  return done;
}

bool RecorderFile::seek(std::uint64_t offset) noexcept {
  std::size_t none = 0;
  if (!allowed(FileOperation::Seek, none)) return false;
#ifdef _WIN32
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN)) {
    failWith(::GetLastError());
    return false;
  }
#else
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    lastError_ = errno;
    return false;
  }
#endif
  // position_ changes only after the move succeeded.
  position_ = offset;
  return true;
}

// position_ is left as is, even when it now lies past the new end.
bool RecorderFile::truncate(std::uint64_t length) noexcept {
  std::size_t none = 0;
  if (!allowed(FileOperation::Truncate, none)) return false;
#ifdef _WIN32
  // SetEndOfFile cuts at the file pointer; the position is put back afterwards.
  const auto file = static_cast<HANDLE>(handle_);
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(length);
  LARGE_INTEGER back;
  back.QuadPart = static_cast<LONGLONG>(position_);
  if (!::SetFilePointerEx(file, to, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) ||
      !::SetFilePointerEx(file, back, nullptr, FILE_BEGIN)) {
    failWith(::GetLastError());
    return false;
  }
#else
  // ftruncate does not move the descriptor's offset, which matches the Windows path restoring its
  // pointer.
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    lastError_ = errno;
    return false;
  }
#endif
  return true;
}

bool RecorderFile::flush() noexcept {
  std::size_t none = 0;
  if (!allowed(FileOperation::Flush, none)) return false;
#ifdef _WIN32
  if (!::FlushFileBuffers(static_cast<HANDLE>(handle_))) {
    failWith(::GetLastError());
    return false;
  }
#else
  // fdatasync commits the data and only the metadata needed to read it back, such as the file
  // size.
  if (::fdatasync(fd_) != 0) {
    lastError_ = errno;
    return false;
  }
#endif
  return true;
}

// open_ is cleared before anything can fail, so the destructor never closes twice. A hook veto
// still closes the descriptor and returns false with the hook's errno; a system failure is
// recorded only when the hook allowed the call, so it never overwrites the hook's error.
bool RecorderFile::close() noexcept {
  if (!open_) return true;
  open_ = false;
  std::size_t none = 0;
  // A failing close still gives the descriptor back, as close(2) does.
  const bool ok = allowed(FileOperation::Close, none);
#ifdef _WIN32
  if (!::CloseHandle(static_cast<HANDLE>(handle_)) && ok) {
    failWith(::GetLastError());
    handle_ = nullptr;
    return false;
  }
  handle_ = nullptr;
#else
  if (::close(fd_) != 0 && ok) {
    lastError_ = errno;
    fd_ = -1;
    return false;
  }
  fd_ = -1;
#endif
  return ok;
}

// For a nonzero code on Windows, takes the system message and converts it from UTF-16 to UTF-8 in
// two passes, first for the size and then to fill; an empty result, or any call on other
// platforms, falls back to strerror, with error 0 read as EIO.
std::string fileErrorText(int error, std::uint32_t systemCode) {
#ifdef _WIN32
  if (systemCode != 0) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, systemCode,
        0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length != 0 && message != nullptr) {
      const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
      if (bytes > 0) {
        text.resize(static_cast<std::size_t>(bytes));
        ::WideCharToMultiByte(CP_UTF8, 0, message, static_cast<int>(length), text.data(), bytes, nullptr, nullptr);
      }
    }
    if (message != nullptr) ::LocalFree(message);
    // The system's messages end in a full stop and a line break; the status line adds its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
      text.pop_back();
    }
    if (!text.empty()) return text;
  }
#else
  (void)systemCode;
#endif
  return std::strerror(error != 0 ? error : EIO);
}

// u8string yields char8_t text; its bytes are copied unchanged into a std::string.
std::string takeFileName(const std::filesystem::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace varnolith::plugins
