// FileLoader: one worker thread per load; the result crosses back through the job, published by
// one release store of `finished` and, once seen, by joining the worker.
#include "player/file_loader.h"

#include <exception>
#include <utility>

namespace varnolith::plugins {

struct FileLoader::Job {
  explicit Job(const std::filesystem::path& file) : path(file) {}
  std::filesystem::path path;
  DecodeProgress progress;
  std::atomic<bool> finished{false};  // the worker is done with `result`
  FileLoadResult result;              // the worker's until `finished`, then the main thread's
  std::thread worker;
};

FileLoader::FileLoader(DecodeFunction decode) : decode_(std::move(decode)) {}

FileLoader::~FileLoader() { cancel(); }

void FileLoader::setDecodeFunction(DecodeFunction decode) { decode_ = std::move(decode); }

void FileLoader::run(Job& job, const DecodeFunction& decode, std::uint64_t limit) noexcept {
  FileLoadResult& result = job.result;
  try {
    result.audio = decode(job.path, limit, &job.progress);
    result.outcome = FileLoadResult::Outcome::Loaded;
  } catch (const DecodeCancelled&) {
    result.outcome = FileLoadResult::Outcome::Cancelled;
  } catch (const std::exception& error) {
    result.outcome = FileLoadResult::Outcome::Failed;
    try {
      result.error = error.what();
    } catch (...) {
      // No memory for the message: the failure still shows, without its reason.
    }
  } catch (...) {
    result.outcome = FileLoadResult::Outcome::Failed;
  }
  // A decode that was asked to stop ends as cancelled whatever it managed: nobody wants it now.
  if (job.progress.cancelRequested.load()) result.outcome = FileLoadResult::Outcome::Cancelled;
  job.finished.store(true, std::memory_order_release);
}

void FileLoader::start(const std::filesystem::path& path, std::uint64_t limit) {
  reapReplaced();
  // Everything that can fail comes before the old load is given up.
  replaced_.reserve(replaced_.size() + 1);
  auto job = std::make_unique<Job>(path);
  Job& started = *job;
  // The worker gets its own copy of the decode function: a later setDecodeFunction cannot reach it.
  job->worker = std::thread([&started, decode = decode_, limit] { run(started, decode, limit); });
  if (current_) {
    current_->progress.cancelRequested.store(true);
    replaced_.push_back(std::move(current_));  // room reserved above: cannot throw
  }
  current_ = std::move(job);
}

DecodedAudio FileLoader::decodeHere(const std::filesystem::path& path, std::uint64_t limit) const {
  return decode_(path, limit, nullptr);
}

bool FileLoader::finished() const noexcept {
  return current_ && current_->finished.load(std::memory_order_acquire);
}

int FileLoader::percent() const noexcept { return current_ ? current_->progress.percent() : 0; }

FileLoadResult FileLoader::finish(std::unique_ptr<Job> job) {
  if (job->worker.joinable()) job->worker.join();
  return std::move(job->result);
}

std::optional<FileLoadResult> FileLoader::takeFinished() {
  reapReplaced();
  if (!current_ || !current_->finished.load(std::memory_order_acquire)) return std::nullopt;
  return finish(std::move(current_));
}

std::optional<FileLoadResult> FileLoader::waitFinished() {
  reapReplaced();
  if (!current_) return std::nullopt;
  return finish(std::move(current_));
}

void FileLoader::cancel() noexcept {
  // All are asked first, so that they wind down together.
  if (current_) current_->progress.cancelRequested.store(true);
  for (auto& job : replaced_) job->progress.cancelRequested.store(true);
  if (current_ && current_->worker.joinable()) current_->worker.join();
  current_.reset();
  for (auto& job : replaced_) {
    if (job->worker.joinable()) job->worker.join();
  }
  replaced_.clear();
}

void FileLoader::reapReplaced() noexcept {
  std::erase_if(replaced_, [](const std::unique_ptr<Job>& job) {
    if (!job->finished.load(std::memory_order_acquire)) return false;
    if (job->worker.joinable()) job->worker.join();
    return true;
  });
}

std::size_t FileLoader::workerCount() const noexcept {
  std::size_t count = current_ && current_->worker.joinable() ? 1 : 0;
  for (const auto& job : replaced_) count += job->worker.joinable() ? 1 : 0;
  return count;
}

}  // namespace varnolith::plugins
