// The sample loops of the output kernels: scaling, mixing and the per-bus channel loops, each built
// for AVX-512, AVX2 and the baseline instruction set (player/wide_loops.h) with the same bits.
#pragma once

#include <cstdint>

#include "player/wide_loops.h"
#include "engine/smoothers.h"
#include "engine/audio_block.h"
#include "engine/bus_layout.h"

namespace varnolith::plugins::loops {

using int32 = std::int32_t;

// How one bus's channels are scaled in a slice, worked out once for all of them.
struct Scaling {
  bool constant;
  bool exactFloat;  // constant, and a float holds the gain exactly
  double gain;
  const double* curve;
};

inline Scaling scalingOf(const Curve& gain, const double* curve) noexcept {
  return {gain.constant, gain.constant && static_cast<double>(static_cast<float>(gain.value)) == gain.value,
          gain.value, curve};
}

// The output channels of one bus, each written from the same-numbered channel of one input bus
// (zeros where that channel is absent or flagged silent), the last channel first as in-place
// hosts need. One call per bus rather than per channel: at 64 samples a channel's own call,
// dispatch and set-up cost about as much as its samples.
template <class Sample>
struct BusChannels {
  Sample* const* outs;
  int32 count;
  Sample* const* ins;  // null: every channel silent
  int32 inCount;
  std::uint64_t inSilent;
  int32 offset;
};

struct ChannelRun {
  std::uint64_t written = 0;
  std::uint64_t heard = 0;  // written with a sample other than zero
};

// [audio-thread] out[k] = finite(in[k] × scaling) for n samples; true when one is not zero.
bool writeScaled(float* out, const float* in, const Scaling& scaling, int32 n) noexcept;
bool writeScaled(double* out, const double* in, const Scaling& scaling, int32 n) noexcept;
// [audio-thread] out[k] = finite(in[k]): the rendered file of a PLAYER, which has no gain.
bool writeRendered(float* out, const float* in, int32 n) noexcept;
bool writeRendered(double* out, const float* in, int32 n) noexcept;
// [audio-thread] The same, measuring as they write for the meters: `peak` is raised to the
// largest magnitude written, as a float's bits without the sign (a double narrowed rounding up).
bool writeScaled(float* out, const float* in, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept;
bool writeScaled(double* out, const double* in, const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept;
bool writeRendered(float* out, const float* in, int32 n, std::uint32_t& peak) noexcept;
bool writeRendered(double* out, const float* in, int32 n, std::uint32_t& peak) noexcept;
// [audio-thread] The channels of one bus from the same-numbered channels of another: per copy of
// the loops and kind of scaling, then for any scaling with a dispatch per channel.
#if defined(__x86_64__) || defined(__i386__)
ChannelRun exactChannelsAvx512(const BusChannels<float>& bus, float gain, int32 n) noexcept;
ChannelRun exactChannelsAvx2(const BusChannels<float>& bus, float gain, int32 n) noexcept;
ChannelRun constantChannelsAvx512(const BusChannels<float>& bus, double gain, int32 n) noexcept;
ChannelRun constantChannelsAvx2(const BusChannels<float>& bus, double gain, int32 n) noexcept;
ChannelRun curveChannelsAvx512(const BusChannels<float>& bus, const double* curve, int32 n) noexcept;
ChannelRun curveChannelsAvx2(const BusChannels<float>& bus, const double* curve, int32 n) noexcept;
// Measuring as well: peaks[m] the largest magnitude written to channel m (as writeScaled's), for
// every m below bus.count, 0 where nothing was.
ChannelRun exactChannelsAvx512(const BusChannels<float>& bus, float gain, int32 n, std::uint32_t* peaks) noexcept;
ChannelRun exactChannelsAvx2(const BusChannels<float>& bus, float gain, int32 n, std::uint32_t* peaks) noexcept;
ChannelRun constantChannelsAvx512(const BusChannels<float>& bus, double gain, int32 n,
                                  std::uint32_t* peaks) noexcept;
ChannelRun constantChannelsAvx2(const BusChannels<float>& bus, double gain, int32 n, std::uint32_t* peaks) noexcept;
ChannelRun curveChannelsAvx512(const BusChannels<float>& bus, const double* curve, int32 n,
                               std::uint32_t* peaks) noexcept;
ChannelRun curveChannelsAvx2(const BusChannels<float>& bus, const double* curve, int32 n,
                             std::uint32_t* peaks) noexcept;
#endif
ChannelRun scaledChannels(const BusChannels<float>& bus, const Scaling& scaling, int32 n) noexcept;
ChannelRun scaledChannels(const BusChannels<double>& bus, const Scaling& scaling, int32 n) noexcept;
ChannelRun scaledChannels(const BusChannels<float>& bus, const Scaling& scaling, int32 n, std::uint32_t* peaks) noexcept;
ChannelRun scaledChannels(const BusChannels<double>& bus, const Scaling& scaling, int32 n,
                          std::uint32_t* peaks) noexcept;

// [audio-thread] The above, chosen here so that the call is the only one per bus.
inline ChannelRun writeChannels(const BusChannels<float>& bus, const Scaling& scaling, int32 n) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if (kWideLevel >= 2) {
    if (scaling.exactFloat) return exactChannelsAvx512(bus, static_cast<float>(scaling.gain), n);
    return scaling.constant ? constantChannelsAvx512(bus, scaling.gain, n) : curveChannelsAvx512(bus, scaling.curve, n);
  }
  if (kWideLevel == 1) {
    if (scaling.exactFloat) return exactChannelsAvx2(bus, static_cast<float>(scaling.gain), n);
    return scaling.constant ? constantChannelsAvx2(bus, scaling.gain, n) : curveChannelsAvx2(bus, scaling.curve, n);
  }
#endif
  return scaledChannels(bus, scaling, n);
}
inline ChannelRun writeChannels(const BusChannels<double>& bus, const Scaling& scaling, int32 n) noexcept {
  return scaledChannels(bus, scaling, n);
}
// [audio-thread] The same, measuring: peaks[m] for m below bus.count (kMaxChannels at most).
inline ChannelRun writeChannels(const BusChannels<float>& bus, const Scaling& scaling, int32 n,
                                std::uint32_t* peaks) noexcept {
#if defined(__x86_64__) || defined(__i386__)
  if (kWideLevel >= 2) {
    if (scaling.exactFloat) return exactChannelsAvx512(bus, static_cast<float>(scaling.gain), n, peaks);
    return scaling.constant ? constantChannelsAvx512(bus, scaling.gain, n, peaks)
                            : curveChannelsAvx512(bus, scaling.curve, n, peaks);
  }
  if (kWideLevel == 1) {
    if (scaling.exactFloat) return exactChannelsAvx2(bus, static_cast<float>(scaling.gain), n, peaks);
    return scaling.constant ? constantChannelsAvx2(bus, scaling.gain, n, peaks)
                            : curveChannelsAvx2(bus, scaling.curve, n, peaks);
  }
#endif
  return scaledChannels(bus, scaling, n, peaks);
}
inline ChannelRun writeChannels(const BusChannels<double>& bus, const Scaling& scaling, int32 n,
                                std::uint32_t* peaks) noexcept {
  return scaledChannels(bus, scaling, n, peaks);
}
#if defined(__x86_64__) || defined(__i386__)
// [audio-thread] FADER BANK output buses `last` down to `first`, one group of strips: bus l from the
// same-numbered channels of input bus l (silence where output bus l is not live or input bus l is
// absent or not live), scaled by scalings[l - first], float samples; the written and heard channels
// OR-ed into written[l] and heard[l]. Only where the AVX2 or AVX-512 loops run.
void writeStripGroup(const AudioBlock& data, std::uint64_t inputsLive, std::uint64_t outputsLive,
                     int32 first, int32 last, const Scaling* scalings, int32 offset, int32 n, std::uint64_t* written,
                     std::uint64_t* heard) noexcept;
// [audio-thread] The same, measuring: peaks[l - first] the largest magnitude written to bus l.
void writeStripGroup(const AudioBlock& data, std::uint64_t inputsLive, std::uint64_t outputsLive,
                     int32 first, int32 last, const Scaling* scalings, int32 offset, int32 n, std::uint64_t* written,
                     std::uint64_t* heard, std::uint32_t* peaks) noexcept;
#endif
// [audio-thread] A SUMMING output channel: the sum of its `count` sources from +0.0 in the order
// given, through `mix` (n doubles) or registers with the same bits, scaled; true when a written
// sample is not zero.
bool writeMix(float* out, const float* const* sources, int32 count, double* mix, const Scaling& scaling,
              int32 n) noexcept;
bool writeMix(double* out, const double* const* sources, int32 count, double* mix, const Scaling& scaling,
              int32 n) noexcept;
// [audio-thread] The same, measuring: `peak` raised to the largest magnitude written.
bool writeMix(float* out, const float* const* sources, int32 count, double* mix, const Scaling& scaling, int32 n,
              std::uint32_t& peak) noexcept;
bool writeMix(double* out, const double* const* sources, int32 count, double* mix, const Scaling& scaling, int32 n,
              std::uint32_t& peak) noexcept;

// [audio-thread] The largest magnitude of n samples as a float's bits without the sign (a NaN's
// bits lie above infinity's; a double is narrowed, rounding up to the next float). The
// DISTRIBUTOR's meters' pass over the input a slice reads, before its branches overwrite it.
std::uint32_t peakBits(const float* samples, int32 n) noexcept;
std::uint32_t peakBits(const double* samples, int32 n) noexcept;

#if defined(__x86_64__) || defined(__i386__)
// [audio-thread] The same from channel `channel` of each of the host's input buses [0, count),
// when each has that channel, not flagged silent, in a buffer `out` does not start inside (a
// shared one is fine): 1 when a written sample is not zero, 0 when none is, and -1, having written
// nothing, when a bus is not so. Only where the AVX2 or AVX-512 loops run.
int32 writeBusMix(float* out, const BusBuffers* buses, int32 count, int32 channel, int32 offset,
                  const Scaling& scaling, int32 n) noexcept;
// [audio-thread] The same, measuring: `peak` raised to the largest magnitude written, if written.
int32 writeBusMix(float* out, const BusBuffers* buses, int32 count, int32 channel, int32 offset,
                  const Scaling& scaling, int32 n, std::uint32_t& peak) noexcept;
#endif

}  // namespace varnolith::plugins::loops
