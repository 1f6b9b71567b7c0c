// The gain law's and the smoothers' transcendental functions, computed by this code alone: plain
// IEEE double additions and multiplications in a fixed order (no C library call, no fused
// multiply-add, no x87), so that every system and every compiler build gives the same bits. Each
// result is within one ulp of the exact value (the rounding of a double-double result).
#pragma once

#include <cstddef>

namespace varnolith::portable {

// [any-thread] e^(high + low), for a double-double argument (|low| at most half an ulp of high);
// +inf above ln(DBL_MAX), 0 below the smallest subnormal's logarithm, NaN for NaN.
double exp(double high, double low = 0.0) noexcept;

// [any-thread] 10^(decibels / 20), the division taken exactly.
double decibelsToFactor(double decibels) noexcept;

// [any-thread] The coefficient W = 1 - e^(-1 / (0.003 s × sampleRate)) of a 3 ms one-pole smoother,
// for sample rates of 1 Hz and more. Costs some 40 double-double operations.
double smoothingCoefficient(double sampleRate) noexcept;

// [any-thread] (1 - w)^n for n = 0..count-1 into powers, for 0 <= w <= 1, each within one ulp
// (subnormal results included). Never allocates.
void decayPowers(double w, double* powers, std::size_t count) noexcept;

}  // namespace varnolith::portable
