/*
 * Computes e^y, decibel factors, a smoothing coefficient and runs of decay powers using
 * double-double arithmetic: each value is an unevaluated sum of two doubles, built from additions
 * and multiplications only, so every machine gets the same bits. exp reduces its argument by
 * multiples of ln 2 / 128, takes 2^(j/128) from kPowers and finishes with a short polynomial.
 * decibelsToFactor feeds exp a double-double argument. smoothingCoefficient and decayPowers stay
 * in Pair arithmetic and round to one double at the end.
 */
#include "params/portable_math.h"

#include <bit>
#include <cstdint>

// Built with -ffp-contract=off (see CMakeLists.txt): a fused multiply-add would round once where
// these sequences rely on rounding twice, and different machines would differ in the last bit.

namespace varnolith::portable {
namespace {

// A double-double: value = hi + lo with |lo| at most half an ulp of hi.
struct Pair {
  double hi;
  double lo;
};

// a + b exactly, as a double-double (any order of magnitude).
Pair twoSum(double a, double b) noexcept {
  // bb is the share of b that reached s. The two differences recover what rounding dropped from
  // each operand, whatever their order.
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly when |a| >= |b|.
Pair quickTwoSum(double a, double b) noexcept {
  // With |a| ≥ |b|, s − a is exact, so b minus it is the rounding error. Used to renormalize a
  // pair whose lo grew too large.
  const double s = a + b;
  return {s, b - (s - a)};
}

// a × b exactly (Dekker's product: no fused multiply-add needed), for |a|, |b| below 2^995.
Pair twoProduct(double a, double b) noexcept {
  // Multiplying by 2^27 + 1 and subtracting back splits each operand into halves of at most 26
  // bits, so every partial product is exact. The bound keeps kSplitter × a finite.
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kSplitter * a;
  const double ah = ta - (ta - a);
  const double al = a - ah;
  const double tb = kSplitter * b;
  const double bh = tb - (tb - b);
  const double bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Pair add(Pair a, Pair b) noexcept {
  // Sums the high parts exactly and folds both low parts into the error. The low additions' own
  // rounding is not corrected.
  Pair s = twoSum(a.hi, b.hi);
  s.lo += a.lo + b.lo;
  return quickTwoSum(s.hi, s.lo);
}

Pair multiply(Pair a, Pair b) noexcept {
  // a.lo × b.lo lies far below the pair's precision and is left out.
  Pair p = twoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quickTwoSum(p.hi, p.lo);
}

Pair divide(Pair a, double b) noexcept {
  // twoProduct gives q × b exactly, so rest is the remainder a − q × b. rest / b then corrects the
  // plain quotient q.
  const double q = a.hi / b;
  const Pair p = twoProduct(q, b);
  const double rest = ((a.hi - p.hi) - p.lo) + a.lo;
  return quickTwoSum(q, rest / b);
}

// 2^e for -1022 <= e <= 1023.
double powerOfTwo(std::int64_t e) noexcept { return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52); }

// ln 2 / 128 in two parts; the high part has 35 significant bits, so k × high is exact for the
// |k| < 2^18 that occur.
constexpr double kLn2By128High = 0x1.62e42fef80000p-8;
constexpr double kLn2By128Low = 0x1.1cf79abc9e3b4p-43;
constexpr double k128ByLn2 = 0x1.71547652b82fep+7;
// ln 10 / 20 and 1000 / 3 as double-doubles.
constexpr Pair kLn10By20 = {0x1.d791c5f888822p-4, 0x1.abeeabde89357p-58};
constexpr Pair kThousandThirds = {0x1.4d55555555555p+8, 0x1.5555555555555p-46};

// 2^(j/128) as double-doubles, each part rounded to nearest from a 90-digit value.
constexpr Pair kPowers[128] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0163da9fb3335p+0, 0x1.b61299ab8cdb7p-54},
    {0x1.02c9a3e778061p+0, -0x1.19083535b085dp-56},
    {0x1.04315e86e7f85p+0, -0x1.0a31c1977c96ep-54},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0706b29ddf6dep+0, -0x1.c91dfe2b13c27p-55},
    {0x1.0874518759bc8p+0, 0x1.186be4bb284ffp-57},
    {0x1.09e3ecac6f383p+0, 0x1.1487818316136p-54},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.0cc922b7247f7p+0, 0x1.01edc16e24f71p-54},
    {0x1.0e3ec32d3d1a2p+0, 0x1.03a1727c57b53p-59},
    {0x1.0fb66affed31bp+0, -0x1.b9bedc44ebd7bp-57},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.12abdc06c31ccp+0, -0x1.1b514b36ca5c7p-58},
    {0x1.1429aaea92de0p+0, -0x1.32fbf9af1369ep-54},
    {0x1.15a98c8a58e51p+0, 0x1.2406ab9eeab0ap-55},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.18af9388c8deap+0, -0x1.11023d1970f6cp-54},
    {0x1.1a35beb6fcb75p+0, 0x1.e5b4c7b4968e4p-55},
    {0x1.1bbe084045cd4p+0, -0x1.95386352ef607p-54},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.1ed5022fcd91dp+0, -0x1.1df98027bb78cp-54},
    {0x1.2063b88628cd6p+0, 0x1.dc775814a8495p-55},
    {0x1.21f49917ddc96p+0, 0x1.2a97e9494a5eep-55},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.251ce4fb2a63fp+0, 0x1.ac155bef4f4a4p-55},
    {0x1.26b4565e27cddp+0, 0x1.2bd339940e9d9p-55},
    {0x1.284dfe1f56381p+0, -0x1.a4c3a8c3f0d7ep-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.2b87fd0dad990p+0, -0x1.10adcd6381aa4p-59},
    {0x1.2d285a6e4030bp+0, 0x1.0024754db41d5p-54},
    {0x1.2ecafa93e2f56p+0, 0x1.1ca0f45d52383p-56},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.32170fc4cd831p+0, 0x1.a9ce78e18047cp-55},
    {0x1.33c08b26416ffp+0, 0x1.32721843659a6p-54},
    {0x1.356c55f929ff1p+0, -0x1.b5cee5c4e4628p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.38cae6d05d866p+0, -0x1.e958d3c9904bdp-54},
    {0x1.3a7db34e59ff7p+0, -0x1.5e436d661f5e3p-56},
    {0x1.3c32dc313a8e5p+0, -0x1.efff8375d29c3p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.3fa4504ac801cp+0, -0x1.7d023f956f9f3p-54},
    {0x1.4160a21f72e2ap+0, -0x1.ef3691c309278p-58},
    {0x1.431f5d950a897p+0, -0x1.1c7dde35f7999p-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.46a41ed1d0057p+0, 0x1.c944bd1648a76p-54},
    {0x1.486a2b5c13cd0p+0, 0x1.3c1a3b69062f0p-56},
    {0x1.4a32af0d7d3dep+0, 0x1.9cb62f3d1be56p-54},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.4dcb299fddd0dp+0, 0x1.8ecdbbc6a7833p-54},
    {0x1.4f9b2769d2ca7p+0, -0x1.4b309d25957e3p-54},
    {0x1.516daa2cf6642p+0, -0x1.f768569bd93efp-55},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.551a4ca5d920fp+0, -0x1.d689cefede59bp-55},
    {0x1.56f4736b527dap+0, 0x1.9bb2c011d93adp-54},
    {0x1.58d12d497c7fdp+0, 0x1.295e15b9a1de8p-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.5c9268a5946b7p+0, 0x1.c4b1b816986a2p-60},
    {0x1.5e76f15ad2148p+0, 0x1.ba6f93080e65ep-54},
    {0x1.605e1b976dc09p+0, -0x1.3e2429b56de47p-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6434634ccc320p+0, -0x1.c483c759d8933p-55},
    {0x1.6623882552225p+0, -0x1.bb60987591c34p-54},
    {0x1.68155d44ca973p+0, 0x1.038ae44f73e65p-57},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.6c012750bdabfp+0, -0x1.2895667ff0b0dp-56},
    {0x1.6dfb23c651a2fp+0, -0x1.bbe3a683c88abp-57},
    {0x1.6ff7df9519484p+0, -0x1.83c0f25860ef6p-55},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.73f9a48a58174p+0, -0x1.0a8d96c65d53cp-54},
    {0x1.75feb564267c9p+0, -0x1.0245957316dd3p-54},
    {0x1.780694fde5d3fp+0, 0x1.866b80a02162dp-54},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.7c1ed0130c132p+0, 0x1.f124cd1164dd6p-54},
    {0x1.7e2f336cf4e62p+0, 0x1.05d02ba15797ep-56},
    {0x1.80427543e1a12p+0, -0x1.27c86626d972bp-54},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8471a4623c7adp+0, -0x1.8d684a341cdfbp-55},
    {0x1.868d99b4492edp+0, -0x1.fc6f89bd4f6bap-54},
    {0x1.88ac7d98a6699p+0, 0x1.994c2f37cb53ap-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.8cf3216b5448cp+0, -0x1.0d55e32e9e3aap-56},
    {0x1.8f1ae99157736p+0, 0x1.5cc13a2e3976cp-55},
    {0x1.9145b0b91ffc6p+0, -0x1.dd6792e582524p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.95a44cbc8520fp+0, -0x1.64b7c96a5f039p-56},
    {0x1.97d829fde4e50p+0, -0x1.d185b7c1b85d1p-54},
    {0x1.9a0f170ca07bap+0, -0x1.173bd91cee632p-54},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.9e86319e32323p+0, 0x1.824ca78e64c6ep-56},
    {0x1.a0c667b5de565p+0, -0x1.359495d1cd533p-54},
    {0x1.a309bec4a2d33p+0, 0x1.6305c7ddc36abp-54},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.a799e1330b358p+0, 0x1.bcb7ecac563c7p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.0fac90ef7fd31p-54},
    {0x1.ac36bbfd3f37ap+0, -0x1.f9234cae76cd0p-55},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b0e07298db666p+0, -0x1.bdef54c80e425p-54},
    {0x1.b33a2b84f15fbp+0, -0x1.2805e3084d708p-57},
    {0x1.b59728de5593ap+0, -0x1.c71dfbbba6de3p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.ba5b030a1064ap+0, -0x1.efcd30e54292ep-54},
    {0x1.bcc1e904bc1d2p+0, 0x1.23dd07a2d9e84p-55},
    {0x1.bf2c25bd71e09p+0, -0x1.efdca3f6b9c73p-54},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.c40ab5fffd07ap+0, 0x1.b4537e083c60ap-54},
    {0x1.c67f12e57d14bp+0, 0x1.2884dff483cadp-54},
    {0x1.c8f6d9406e7b5p+0, 0x1.1acbc48805c44p-56},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.cdf0b555dc3fap+0, -0x1.dd83b53829d72p-55},
    {0x1.d072d4a07897cp+0, -0x1.cbc3743797a9cp-54},
    {0x1.d2f87080d89f2p+0, -0x1.d487b719d8578p-54},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.d80e316c98398p+0, -0x1.11ec18beddfe8p-54},
    {0x1.da9e603db3285p+0, 0x1.c2300696db532p-54},
    {0x1.dd321f301b460p+0, 0x1.2da5778f018c3p-54},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.e264614f5a129p+0, -0x1.7b627817a1496p-54},
    {0x1.e502ee78b3ff6p+0, 0x1.39e8980a9cc8fp-55},
    {0x1.e7a51fbc74c83p+0, 0x1.2d522ca0c8de2p-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.ecf482d8e67f1p+0, -0x1.c93f3b411ad8cp-54},
    {0x1.efa1bee615a27p+0, 0x1.dc7f486a4b6b0p-54},
    {0x1.f252b376bba97p+0, 0x1.3a1a5bf0d8e43p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
    {0x1.f7bfdad9cbe14p+0, -0x1.dbb12d006350ap-54},
    {0x1.fa7c1819e90d8p+0, 0x1.74853f3a5931ep-55},
    {0x1.fd3c22b8f71f1p+0, 0x1.2eb74966579e7p-57},
};

}  // namespace

// Returns e^(high + low). Worked: high = ln 2 gives kf = 128, index 0 and m = 1, so value ≈ 1 × 2
// = 2.
double exp(double high, double low) noexcept {
  // Negated so NaN also lands here. Large high overflows the product to +inf, and NaN passes
  // through.
  if (!(high < 709.8)) return high * 0x1p1023 * 0x1p1023;  // +inf, or NaN
  // e^high would be below half the least subnormal. low is ignored by both bounds.
  if (high < -745.2) return 0.0;
  // k = round(y × 128 / ln 2) by the 1.5 × 2^52 trick (round to nearest, no library call).
  constexpr double kRound = 0x1.8p52;
  // Adding 1.5 × 2^52 puts the sum where the ulp is 1, so it rounds to an integer in
  // round-to-nearest mode. Example: high = 1 gives 184.66 → 185.
  const double kf = (high * k128ByLn2 + kRound) - kRound;
  const auto k = static_cast<std::int64_t>(kf);
  // r = y - k ln2/128, |r| <= ln2/256: the first difference is exact (Sterbenz).
  const Pair r = twoSum(high - kf * kLn2By128High, -(kf * kLn2By128Low));
  const double rh = r.hi;
  const double rl = r.lo + low;
  // e^r - 1 to (ln2/256)^7 / 7!, far below an ulp.
  const double poly =
      rh * rh * (0.5 + rh * (1.0 / 6.0 + rh * (1.0 / 24.0 + rh * (1.0 / 120.0 + rh * (1.0 / 720.0)))));
  // rh + poly is e^rh − 1, and rl × (1 + rh) adds the first-order effect of rl.
  const double em1 = rh + (rl + (rl * rh + poly));
  // Splits k = 128m + j with 0 ≤ j < 128, also for negative k. Example: k = −1 gives j = 127 and m
  // = −1, that is 2^(127/128) / 2.
  const Pair& t = kPowers[k & 127];
  double value = t.hi + (t.lo + t.hi * em1);
  std::int64_t m = k >> 7;  // floor(k / 128)
  // m can pass 1023 or fall below −1022, outside powerOfTwo's range. Scaling by 2^±1000 first
  // keeps the last factor in range, and a tiny result rounds to a subnormal only once.
  if (m > 1000) {
    value *= powerOfTwo(1000);
    m -= 1000;
  } else if (m < -1000) {
    value *= powerOfTwo(-1000);
    m += 1000;
  }
  return value * powerOfTwo(m);
}

// 10^(dB/20) computed as e^(dB × ln 10 / 20). At 0 dB, y is 0 and the result is exactly 1.0.
double decibelsToFactor(double decibels) noexcept {
  // Beyond ±20000 dB the factor is 0 or +inf anyway. This check also keeps huge inputs out of
  // twoProduct's range.
  if (!(decibels > -20000.0 && decibels < 20000.0)) return exp(decibels);  // 0, +inf or NaN
  Pair y = twoProduct(decibels, kLn10By20.hi);
  y.lo += decibels * kLn10By20.lo;
  y = quickTwoSum(y.hi, y.lo);
  return exp(y.hi, y.lo);
}

// Returns W = 1 − e^(−(1000/3) / sampleRate). At 48000 Hz, x ≈ −0.00694 and needs no halving. At
// 8000 Hz, x ≈ −0.0417 is halved twice, to ≈ −0.0104.
double smoothingCoefficient(double sampleRate) noexcept {
  // x = -(1000 / 3) / rate, then W = -(e^x - 1): e^x - 1 from its series at x / 2^s, doubled back
  // s times with e^2a - 1 = (e^a - 1)(e^a - 1 + 2).
  Pair x = divide(kThousandThirds, sampleRate);
  x = {-x.hi, -x.lo};
  int halvings = 0;
  // Below 2^-6, each term shrinks at least 64-fold, so the series ends well inside 40 terms. 64
  // halvings caps the loop.
  while (x.hi < -0x1p-6 && halvings < 64) {
    x = {x.hi * 0.5, x.lo * 0.5};
    ++halvings;
  }
  Pair term = x;
  Pair sum = x;
  // term is x^k / k!. The stop test uses 2^-110 of the sum, past the roughly 106 bits a pair
  // holds.
  for (int k = 2; k < 40; ++k) {
    term = divide(multiply(term, x), static_cast<double>(k));
    sum = add(sum, term);
    // Terms alternate in sign and shrink; the sum is negative.
    if ((term.hi < 0.0 ? -term.hi : term.hi) < 0x1p-110 * -sum.hi) break;
  }
  // Each pass undoes one halving. Staying with e^x − 1 instead of e^x avoids cancellation when W
  // is small.
  for (int i = 0; i < halvings; ++i) sum = multiply(sum, add(sum, {2.0, 0.0}));
  return -sum.hi;
}

// Fills powers[n] = (1 − w)^n for each n < count. Example: w = 0.5 gives 1, 0.5, 0.25, …; w = 1
// gives 1, then zeros after the product hits 0.
void decayPowers(double w, double* powers, std::size_t count) noexcept {
  const Pair q = twoSum(1.0, -w);  // 1 - w exactly
  Pair p = {1.0, 0.0};
  // p × 2^-scale is (1 - w)^n; rescaled so that its low part never becomes subnormal.
  int scale = 0;
  std::size_t n = 0;
  for (; n < count; ++n) {
    if (p.hi == 0.0) break;
    double value = p.hi;
    // Divides back in steps of at most 2^500 so powerOfTwo stays in range. The last step may round
    // into the subnormals or to 0.
    for (int s = scale; s > 0; s -= 500) value *= powerOfTwo(s >= 500 ? -500 : -s);
    powers[n] = value;
    p = multiply(p, q);
    // Multiplying by 2^500 is exact and keeps p.lo, about 2^-53 below p.hi, out of the subnormals.
    if (p.hi < 0x1p-500) {
      p = {p.hi * 0x1p500, p.lo * 0x1p500};
      scale += 500;
    }
  }
  for (; n < count; ++n) powers[n] = 0.0;
}

}  // namespace varnolith::portable
