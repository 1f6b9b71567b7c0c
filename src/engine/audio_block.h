// AudioBlock: one process call's audio, transport and sync output as the module sees them, whatever
// plug-in format the host speaks.
#pragma once

#include <cstdint>

namespace varnolith::plugins {

enum class SampleSize : std::int32_t { Float32 = 0, Float64 = 1 };

// One bus's channels for one block. The layout is that of the VST 3 records, which the module reads
// and writes in place (the adapter checks the layout at compile time): copying 128 records a
// block would cost more than a FADER BANK's bookkeeping. Other formats fill records of their own.
struct BusBuffers {
  std::int32_t numChannels = 0;
  // Bit c: channel c is silent (inputs: as the host says; outputs: as the module leaves them).
  std::uint64_t silenceFlags = 0;
  union {
    float** samples32 = nullptr;
    double** samples64;
  };
};

// The host's transport at the block's first sample.
struct Transport {
  bool playing = false;
  // Where the block starts in the project, in samples; negative in a pre-roll before its start.
  std::int64_t projectSample = 0;
  // The host's own sample clock, which runs on while the transport stands; valid only when
  // `continuousValid`.
  bool continuousValid = false;
  std::int64_t continuousSample = 0;
};

// Where the PLAYER's sync messages go: a 7-byte SysEx message at a sample offset of the block.
struct SyncOutput {
  // [audio-thread] Keeps only the pointer to `message`, which lives as long as the module. Never
  // allocates, locks or waits.
  virtual void send(const std::uint8_t* message, std::int32_t offset) noexcept = 0;

 protected:
  ~SyncOutput() = default;
};

struct IntakeTarget;

// The block's parameter points and sync commands, handed over when the module asks.
struct PointSource {
  // [audio-thread] Puts the block's points, in the host's order, into a PointIntake made on the
  // spot for `target` (a local one keeps its counters in registers). Never allocates, locks or
  // waits.
  virtual void takePoints(const IntakeTarget& target) noexcept = 0;

 protected:
  ~PointSource() = default;
};

struct AudioBlock {
  std::int32_t numSamples = 0;
  SampleSize sampleSize = SampleSize::Float32;
  std::int32_t numInputs = 0;
  std::int32_t numOutputs = 0;
  BusBuffers* inputs = nullptr;
  BusBuffers* outputs = nullptr;
  const Transport* transport = nullptr;  // null: the host gives none
  SyncOutput* syncOutput = nullptr;      // null: no one listens
  PointSource* points = nullptr;         // null: the block has none
};

}  // namespace varnolith::plugins
