// The gain law's own functions against long double (64-bit mantissa) references over every range
// the plug-ins use: each result within one ulp of the double grid, millions of arguments.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "params/gain_law.h"
#include "params/portable_math.h"

namespace varnolith {
namespace {

static_assert(LDBL_MANT_DIG >= 64, "the references need x86 extended precision");

// Distance of `got` from `want` in ulps of the double grid at `want` (subnormal spacing below DBL_MIN).
double ulps(double got, long double want) {
  if (std::isinf(want) || std::isinf(got)) return got == static_cast<double>(want) ? 0.0 : INFINITY;
  int exponent = 0;
  std::frexp(static_cast<double>(want), &exponent);  // want = f × 2^exponent, 0.5 <= |f| < 1
  const long double ulp = std::ldexp(1.0L, std::max(exponent - 53, -1074));
  return static_cast<double>(std::fabs(static_cast<long double>(got) - want) / ulp);
}

// Worst distance over a range of arguments, with the argument where it occurred.
struct Worst {
  double ulps = 0.0;
  double at = 0.0;
  std::int64_t count = 0;
  void take(double distance, double argument) {
    ++count;
    if (distance > ulps) {
      ulps = distance;
      at = argument;
    }
  }
};

void report(const char* what, const Worst& worst) {
  std::printf("%-34s %10lld arguments, worst %.3f ulp at %.17g\n", what, static_cast<long long>(worst.count),
              worst.ulps, worst.at);
}

TEST(PortableMath, ExpOverItsWholeRange) {
  std::mt19937_64 random(7);
  struct Range {
    const char* name;
    double lo, hi;
  };
  // The gain law's range, small arguments, the whole normal range and the subnormal results.
  const Range ranges[] = {{"exp, gain law (-10.4..1.4)", -10.4, 1.4},
                          {"exp, |y| < 2^-10", -0x1p-10, 0x1p-10},
                          {"exp, normal results", -708.3, 709.78},
                          {"exp, subnormal results", -745.1, -708.4}};
  for (const Range& range : ranges) {
    Worst worst;
    std::uniform_real_distribution<double> argument(range.lo, range.hi);
    for (int i = 0; i < 1'000'000; ++i) {
      const double y = argument(random);
      worst.take(ulps(portable::exp(y), std::exp(static_cast<long double>(y))), y);
    }
    report(range.name, worst);
    EXPECT_LE(worst.ulps, 1.0) << range.name << " at " << worst.at;
  }
  // A double-double argument: its low part counts.
  Worst pairs;
  std::uniform_real_distribution<double> argument(-20.0, 20.0);
  for (int i = 0; i < 1'000'000; ++i) {
    const double hi = argument(random);
    const double lo = std::ldexp(argument(random) / 40.0, std::ilogb(hi) - 53);
    pairs.take(ulps(portable::exp(hi, lo), std::exp(static_cast<long double>(hi) + lo)), hi);
  }
  report("exp, double-double arguments", pairs);
  EXPECT_LE(pairs.ulps, 1.0);

  EXPECT_EQ(portable::exp(0.0), 1.0);
  EXPECT_EQ(portable::exp(709.79), INFINITY);
  EXPECT_EQ(portable::exp(INFINITY), INFINITY);
  EXPECT_EQ(portable::exp(-746.0), 0.0);
  EXPECT_EQ(portable::exp(-INFINITY), 0.0);
  EXPECT_TRUE(std::isnan(portable::exp(NAN)));
}

// 10^(dB/20) = e^(dB × ln10/20) in long double, with ln10/20 split into an 11-bit part, whose
// product with a double is exact, and the rest: a single rounded product would be off by up to a
// quarter ulp at |dB| in the thousands.
long double referenceFactor(double decibels) {
  constexpr long double kHigh = 0x1.d78p-4L;
  constexpr long double kLow = 1.69499622022842008995727342182103800550744e-5L;
  const long double db = decibels;
  return std::exp(db * kHigh) * std::exp(db * kLow);
}

TEST(PortableMath, GainLawOverTheParameterRange) {
  Worst worst;
  const auto check = [&](double normalized) {
    const double decibels = plugins::gainDecibels(normalized);
    worst.take(ulps(plugins::linearGain(normalized), referenceFactor(decibels)), normalized);
  };
  // Every 0.1 dB and every 0.01 dB the editor steps to, then random values.
  for (int step = 0; step <= 10200; ++step) check(step / 10200.0);
  for (int step = 0; step <= 1020; ++step) check(step / 1020.0);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> normalized(0.0, 1.0);
  for (int i = 0; i < 2'000'000; ++i) check(normalized(random));
  report("10^(dB/20), -90..+12 dB", worst);
  EXPECT_LE(worst.ulps, 1.0) << "at normalized " << worst.at;

  // Far outside the faders too (the recorder's threshold, any caller).
  Worst wide;
  std::uniform_real_distribution<double> decibels(-6000.0, 6000.0);
  for (int i = 0; i < 1'000'000; ++i) {
    const double db = decibels(random);
    wide.take(ulps(portable::decibelsToFactor(db), referenceFactor(db)), db);
  }
  report("10^(dB/20), -6000..+6000 dB", wide);
  EXPECT_LE(wide.ulps, 1.0) << "at " << wide.at << " dB";

  // The faders' default, 0 dB, is 1 exactly (the exact float path depends on it); the ends.
  EXPECT_EQ(plugins::linearGain(15.0 / 17.0), 1.0);
  EXPECT_EQ(portable::decibelsToFactor(0.0), 1.0);
  EXPECT_EQ(portable::decibelsToFactor(-20.0), 0.1);
  EXPECT_EQ(portable::decibelsToFactor(20.0), 10.0);
  EXPECT_EQ(portable::decibelsToFactor(1e6), INFINITY);
  EXPECT_EQ(portable::decibelsToFactor(-1e6), 0.0);
}

// The reference coefficient: 1 - e^(-1000 / (3 × rate)), all in long double.
long double referenceCoefficient(double rate) {
  return -std::expm1(-1000.0L / (3.0L * static_cast<long double>(rate)));
}

TEST(PortableMath, SmoothingCoefficientAtEveryRate) {
  Worst worst;
  // Every whole rate from 8 kHz to 384 kHz, and fractional ones.
  for (int rate = 8000; rate <= 384000; ++rate) {
    worst.take(ulps(portable::smoothingCoefficient(rate), referenceCoefficient(rate)), rate);
  }
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> rates(1.0, 1e6);
  for (int i = 0; i < 200'000; ++i) {
    const double rate = rates(random);
    worst.take(ulps(portable::smoothingCoefficient(rate), referenceCoefficient(rate)), rate);
  }
  report("3 ms coefficient, 1 Hz..1 MHz", worst);
  EXPECT_LE(worst.ulps, 1.0) << "at " << worst.at << " Hz";
}

// (1 - w)^n as e^(n ln(1 - w)) in long double: a product of powers would gather n roundings, but
// here the exponent's few roundings of 2^-64 grow only with |n ln(1 - w)| <= 745.
long double referencePower(double w, std::size_t n) {
  return std::exp(static_cast<long double>(n) * std::log1p(-static_cast<long double>(w)));
}

TEST(PortableMath, DecayPowersUpToTheLargestBlock) {
  std::vector<double> rates = {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0};
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> draw(8000.0, 384000.0);
  for (int i = 0; i < 11; ++i) rates.push_back(draw(random));
  constexpr std::size_t kCount = 65537;  // n = 0..65536, the largest block
  std::vector<double> powers(kCount);
  Worst worst;
  Worst subnormal;
  for (double rate : rates) {
    const double w = portable::smoothingCoefficient(rate);
    portable::decayPowers(w, powers.data(), kCount);
    for (std::size_t n = 0; n < kCount; ++n) {
      const long double want = referencePower(w, n);
      (want >= DBL_MIN ? worst : subnormal).take(ulps(powers[n], want), rate);
    }
  }
  report("(1 - W)^n, n = 0..65536", worst);
  report("(1 - W)^n, subnormal results", subnormal);
  EXPECT_LE(worst.ulps, 1.0) << "at " << worst.at << " Hz";
  EXPECT_LE(subnormal.ulps, 1.0) << "at " << subnormal.at << " Hz";

  // At 8 kHz the last powers are subnormal or zero, and stay ordered.
  portable::decayPowers(portable::smoothingCoefficient(8000.0), powers.data(), kCount);
  EXPECT_EQ(powers[0], 1.0);
  EXPECT_LT(powers[kCount - 1], DBL_MIN);
  for (std::size_t n = 1; n < kCount; ++n) ASSERT_LE(powers[n], powers[n - 1]) << n;
  // The edges of w.
  portable::decayPowers(0.0, powers.data(), 3);
  EXPECT_EQ(powers[2], 1.0);
  portable::decayPowers(1.0, powers.data(), 3);
  EXPECT_EQ(powers[0], 1.0);
  EXPECT_EQ(powers[1], 0.0);
  EXPECT_EQ(powers[2], 0.0);
}

}  // namespace
}  // namespace varnolith
