#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// A log and an exp for the reader's inner loop: inlined, without the library's call (which
// spills every live register) and its checks, within a few units in the last place of the
// library's. The reader takes one of each for nearly every element it hears.
namespace landline::fastmath {

namespace detail {

// The log of y near 1 (0.7 to 1.5), as the series of atanh: for building the table.
constexpr double logNearOne(double y) {
  double t = (y - 1) / (y + 1), t2 = t * t, term = t, sum = 0;
  for (int n = 0; n < 40; ++n, term *= t2) sum += term / (2 * n + 1);
  return 2 * sum;
}

// The mantissa's range [0.6875, 1.375) cut into 128 pieces: for each, the reciprocal of its
// middle and that reciprocal's log, so that what is left for the series is within 0.4 % of 1.
constexpr int kLogTableBits = 7;
struct LogEntry {
  double inverse, log;
};
constexpr std::array<LogEntry, 1 << kLogTableBits> kLogTable = [] {
  std::array<LogEntry, 1 << kLogTableBits> t{};
  for (int i = 0; i < (1 << kLogTableBits); ++i) {
    double middle = i < 80 ? 0.6875 + (i + 0.5) / 256 : 1 + (i - 80 + 0.5) / 128;
    t[i].inverse = 1 / middle;
    t[i].log = -logNearOne(t[i].inverse);
  }
  return t;
}();
constexpr std::uint64_t kLogOffset = 0x3fe6000000000000ull;  // 0.6875's bits
// ln 2 in two parts, the first with its low bits clear, so that k times it is exact.
constexpr double kLn2High = 0x1.62e42fefa3800p-1, kLn2Low = 0x1.ef35793c76730p-45;

}  // namespace detail

// The natural log; the library's for what is not a positive normal number.
inline double log(double x) {
  auto bits = std::bit_cast<std::uint64_t>(x);
  // Positive, normal and finite: the exponent field from 1 to 0x7fe.
  if (bits - 0x0010000000000000ull >= 0x7fe0000000000000ull) return std::log(x);
  std::uint64_t shifted = bits - detail::kLogOffset;
  auto i = static_cast<int>(shifted >> (52 - detail::kLogTableBits) & ((1 << detail::kLogTableBits) - 1));
  auto k = static_cast<double>(static_cast<std::int64_t>(shifted) >> 52);
  double z = std::bit_cast<double>(bits - (shifted & 0xfff0000000000000ull));
  const detail::LogEntry& e = detail::kLogTable[i];
  double r = z * e.inverse - 1;  // |r| < 0.004
  double r2 = r * r;
  // log1p(r) to r^6 (the next term is below 1e-17).
  double p = r + r2 * ((-0.5 + r * (1.0 / 3)) + r2 * ((-0.25 + r * 0.2) + r2 * (-1.0 / 6)));
  return (k * detail::kLn2High + e.log) + (k * detail::kLn2Low + p);
}

// e to the x for small x (|x| <= 0.5, the steps a learned length moves by); the library's
// beyond.
inline double expSmall(double x) {
  constexpr double c2 = 1.0 / 2, c3 = c2 / 3, c4 = c3 / 4, c5 = c4 / 5, c6 = c5 / 6, c7 = c6 / 7,
                   c8 = c7 / 8, c9 = c8 / 9, c10 = c9 / 10, c11 = c10 / 11, c12 = c11 / 12,
                   c13 = c12 / 13, c14 = c13 / 14, c15 = c14 / 15;
  // The series in pairs, so that the terms are worked side by side.
  double x2 = x * x, x4 = x2 * x2;
  double p01 = 1 + x, p23 = c2 + c3 * x, p45 = c4 + c5 * x, p67 = c6 + c7 * x;
  double q0 = p01 + x2 * p23, q1 = p45 + x2 * p67;
  // A steady sender's steps are within a thirty-second: to x^7 (the next term is below 3e-17
  // of it).
  if (std::abs(x) <= 1.0 / 32) return q0 + x4 * q1;
  if (!(std::abs(x) <= 0.5)) return std::exp(x);
  // Else to x^15 (the next term is below 1e-18 of it at 0.5).
  double p89 = c8 + c9 * x, p1011 = c10 + c11 * x, p1213 = c12 + c13 * x, p1415 = c14 + c15 * x;
  double q2 = p89 + x2 * p1011, q3 = p1213 + x2 * p1415;
  double x8 = x4 * x4;
  return (q0 + x4 * q1) + x8 * (q2 + x4 * q3);
}

// The log of 1 + y for small y (what a length grows or shrinks by in one step); beyond a
// sixty-fourth, the log of 1 + y.
inline double log1pSmall(double y) {
  if (!(std::abs(y) <= 1.0 / 64)) return log(1 + y);
  // The series to y^9 (the next term is below 1e-17).
  double y2 = y * y, y4 = y2 * y2;
  double p12 = y - 0.5 * y2, p34 = (1.0 / 3) - 0.25 * y, p56 = 0.2 - (1.0 / 6) * y;
  double p78 = (1.0 / 7) - 0.125 * y;
  double q = (p34 + y2 * p56) + y4 * (p78 + y2 * (1.0 / 9));
  return p12 + (y * y2) * q;
}

// std::clamp for numbers that are not NaN, as a min and a max (no branch, where std::clamp
// takes one each way: the learning clamps what the text makes either side of a bound).
inline double clamp(double x, double low, double high) {
  double below = high < x ? high : x;
  return below < low ? low : below;
}

}  // namespace landline::fastmath
