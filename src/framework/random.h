#pragma once

#include <cstdint>
#include <optional>

namespace framework {

/// u: a uniform double in [0, 1) carrying 53 random bits, from the calling
/// thread's current stream when one is set (ScopedDrawStream), otherwise from
/// the one process-wide source (seeded unpredictably at start, safe from any
/// thread).
double U();

/// k(n): an unbiased uniform integer in [0, n); n must be positive.
int32_t K(int32_t n);

/// A reproducible stream of draws: xoshiro256** whose state is spread by
/// SplitMix64 from a seed and the stream's coordinates, so that every
/// (seed, simulator, device, run) has a sequence of its own that no other
/// stream's draws disturb. A plain value; one thread uses it at a time.
class DrawStream {
 public:
  /// `simulator` is the registry position, `device` the fleet device number,
  /// `run` counts the simulator's starts.
  DrawStream(uint64_t seed, uint32_t simulator, uint32_t device, uint32_t run = 0);

  uint64_t Next();
  double U();
  int32_t K(int32_t n);

 private:
  uint64_t s_[4];
};

/// Routes the calling thread's U() and K() through `stream` while it lives;
/// scopes nest. The engine sets one around each device's draw.
class ScopedDrawStream {
 public:
  explicit ScopedDrawStream(DrawStream& stream);
  ~ScopedDrawStream();
  ScopedDrawStream(const ScopedDrawStream&) = delete;
  ScopedDrawStream& operator=(const ScopedDrawStream&) = delete;

 private:
  DrawStream* previous_;
};

/// Sets the process seed from which device streams derive (the --seed
/// option), or clears it; set before any simulator starts.
void SetDrawSeed(std::optional<uint64_t> seed);

/// The stream of one device's run under the process seed, or none when no
/// seed was set (the device then draws from the process-wide source).
std::optional<DrawStream> SeededStream(uint32_t simulator, uint32_t device, uint32_t run);

/// A replacement for the process-wide draws, for tests that need exact
/// values (the ends of every range, for instance).
class DrawSource {
 public:
  virtual ~DrawSource() = default;
  virtual double U() = 0;
  virtual int32_t K(int32_t n) = 0;
};

/// Routes every U() and K() through `source` while it lives (tests only; not
/// meant to be combined with simulators running on other threads). It takes
/// precedence over any stream.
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
