// In-place conversion of a block of WAV or AIFF samples to 32-bit floats, for the decoders and their
// tests.
#pragma once

#include <cstddef>

namespace varnolith::plugins::wav {

// Little-endian (WAV, AIFF-C "sowt") and big-endian (AIFF) layouts of the same four encodings.
enum class Coding { pcm16, pcm24, pcm32, float32, pcm16be, pcm24be, pcm32be, float32be };

constexpr std::size_t rawBytesPerSample(Coding coding) noexcept {
  return coding == Coding::pcm16 || coding == Coding::pcm16be   ? 2
         : coding == Coding::pcm24 || coding == Coding::pcm24be ? 3
                                                                : 4;
}

// [any-thread] Converts `count` samples in place. On entry their bytes, in the coding's order, fill the LAST
// count * rawBytesPerSample(coding) bytes of the count floats at `block` (the decoder reads them
// straight there); on return block[i] is sample i. Working front to back, a float never covers a
// raw byte that is still to be read. Non-finite float samples become +0.0.
void convertBlock(Coding coding, float* block, std::size_t count) noexcept;

// The two builds convertBlock chooses between, once per process; for tests. The AVX2 one may only
// run where the processor has AVX2 (elsewhere than x86 both are the same portable code).
void convertBlockBaseline(Coding coding, float* block, std::size_t count) noexcept;
void convertBlockAvx2(Coding coding, float* block, std::size_t count) noexcept;

}  // namespace varnolith::plugins::wav
