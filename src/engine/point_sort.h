// Counting sort of a block's points by a small integer key, stable. Points of one parameter queue
// arrive together and mostly share their key (the smoother they move, often their offset too), so
// runs of one key are counted and placed in registers: a bucket touched point after point would
// chain every update through memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/audio_work.h"

namespace varnolith::plugins {

// [audio-thread] counts[key(p) + 1] += 1 for every point. Never allocates.
template <class Key>
void countPointKeys(const BlockPoint* points, std::uint32_t count, std::uint32_t* counts, Key key) noexcept {
  if (count == 0) return;
  std::size_t bucket = key(points[0]);
  std::uint32_t run = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t k = key(points[i]);
    if (k != bucket) {
      counts[bucket + 1] += run;
      bucket = k;
      run = 0;
    }
    ++run;
  }
  counts[bucket + 1] += run;
}

// [audio-thread] Copies every point whose key is not `skip` to out[starts[key]++]; starts holds
// each key's first place. Never allocates.
template <class Key>
void placePointsByKey(const BlockPoint* points, std::uint32_t count, std::uint32_t* starts, BlockPoint* out,
                      std::size_t skip, Key key) noexcept {
  std::size_t bucket = skip;
  std::uint32_t place = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t k = key(points[i]);
    if (k != bucket) {
      if (bucket != skip) starts[bucket] = place;
      bucket = k;
      if (k == skip) continue;
      place = starts[k];
    } else if (k == skip) {
      continue;
    }
    out[place++] = points[i];
  }
  if (bucket != skip) starts[bucket] = place;
}

}  // namespace varnolith::plugins
