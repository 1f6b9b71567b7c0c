// LevelMeters: each meter's sample peak since the editor last took it, measured by the audio
// thread only while a view shows them.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace varnolith::plugins {

// One meter per channel a kind shows: INPUT, OUTPUT, SUMMING and PLAYER the output's channels
// after the gain; BREAKOUT and FADER BANK one per output bus (a strip: post-fader);
// DISTRIBUTOR and RECORDER the input's channels.
struct LevelMeters {
  static constexpr std::size_t kMeters = 64;
  // Bits of positive infinity: the largest peak kept, so that a NaN never reads as a level.
  static constexpr std::uint32_t kTopBits = 0x7F800000u;

  // [main-thread] A view starts or stops showing the meters; the audio thread measures while at
  // least one does. Never blocks.
  void attachView() noexcept { views.fetch_add(1, std::memory_order_relaxed); }
  void detachView() noexcept {
    std::uint32_t now = views.load(std::memory_order_relaxed);
    while (now > 0 && !views.compare_exchange_weak(now, now - 1, std::memory_order_relaxed)) {
    }
  }
  // [any-thread] Whether some view shows the meters.
  bool measuring() const noexcept { return views.load(std::memory_order_relaxed) != 0; }

  // [audio-thread] Raises meter `meter` to the peak whose magnitude bits are `bits` (a float's
  // bits without its sign). Lock-free: retries only when the editor took the word meanwhile;
  // never allocates or waits.
  void raise(std::size_t meter, std::uint32_t bits) noexcept {
    bits = std::min(bits, kTopBits);
    std::atomic<std::uint32_t>& word = peaks[meter];
    std::uint32_t now = word.load(std::memory_order_relaxed);
    // Magnitudes order as their bits do, so the larger word is the larger peak.
    while (bits > now && !word.compare_exchange_weak(now, bits, std::memory_order_relaxed)) {
    }
  }

  // [audio-thread] Raises meters [first, first + count) to the peaks whose bits are bits[0..count),
  // as raise() does; a meter mostly holds its peak already, so that is tested first. Never
  // allocates or waits.
  void raiseEach(std::size_t first, const std::uint32_t* bits, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
      if (bits[i] > peaks[first + i].load(std::memory_order_relaxed)) raise(first + i, bits[i]);
    }
  }

  // [main-thread] The peak of meter `meter` since the last take (0 when nothing was measured),
  // and a fresh start for the next. Never blocks.
  float take(std::size_t meter) noexcept {
    return std::bit_cast<float>(peaks[meter].exchange(0, std::memory_order_relaxed));
  }

  std::atomic<std::uint32_t> views{0};
  std::atomic<std::uint32_t> peaks[kMeters] = {};
};

}  // namespace varnolith::plugins
