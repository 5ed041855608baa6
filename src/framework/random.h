#pragma once

#include <cstdint>

namespace framework {

/// u: a uniform double in [0, 1) carrying 53 random bits, from the one
/// process-wide source (seeded unpredictably at start, safe from any thread).
double U();

/// k(n): an unbiased uniform integer in [0, n); n must be positive.
int32_t K(int32_t n);

/// A replacement for the process-wide draws, for tests that need exact
/// values (the ends of every range, for instance).
class DrawSource {
 public:
  virtual ~DrawSource() = default;
  virtual double U() = 0;
  virtual int32_t K(int32_t n) = 0;
};

/// Routes every U() and K() through `source` while it lives (tests only; not
/// meant to be combined with simulators running on other threads).
class ScopedDrawSource {
 public:
  explicit ScopedDrawSource(DrawSource& source);
  ~ScopedDrawSource();
  ScopedDrawSource(const ScopedDrawSource&) = delete;
  ScopedDrawSource& operator=(const ScopedDrawSource&) = delete;

 private:
  DrawSource* previous_;
};

/// The largest value U() can return: 1 - 2^-53.
inline constexpr double kLargestU = 1.0 - 0x1p-53;

}  // namespace framework
