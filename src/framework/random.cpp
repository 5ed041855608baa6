#include "framework/random.h"

#include <atomic>
#include <mutex>
#include <random>

namespace framework {

namespace {

/// xoshiro256**: small, fast and good enough for made-up telemetry.
class Xoshiro256 {
 public:
  Xoshiro256() {
    std::random_device device;
    uint64_t seed = 0;
    for (uint64_t& word : s_) {
      word = (static_cast<uint64_t>(device()) << 32) | device();
      seed |= word;
    }
    if (seed == 0) s_[0] = 0x9E3779B97F4A7C15ull;  // the all-zero state never leaves zero
  }

  uint64_t Next() {
    uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

/// The process-wide random source, created on first use.
struct SharedSource {
  std::mutex mu;
  Xoshiro256 generator;
};

SharedSource& Shared() {
  static SharedSource source;
  return source;
}

/// The test substitute, or null for the process-wide source.
std::atomic<DrawSource*> substitute{nullptr};

}  // namespace

double U() {
  if (DrawSource* s = substitute.load(std::memory_order_acquire)) return s->U();
  SharedSource& shared = Shared();
  uint64_t bits;
  {
    std::lock_guard lock(shared.mu);
    bits = shared.generator.Next();
  }
  return static_cast<double>(bits >> 11) * 0x1p-53;
}

int32_t K(int32_t n) {
  if (DrawSource* s = substitute.load(std::memory_order_acquire)) return s->K(n);
  if (n <= 0) return 0;  // no range to draw from; callers always pass a positive n
  // Lemire's multiply-and-reject on 32-bit draws: the high word of x·n is
  // uniform in [0, n) once the low words below 2^32 mod n are rejected.
  const uint32_t range = static_cast<uint32_t>(n);
  SharedSource& shared = Shared();
  std::lock_guard lock(shared.mu);
  uint64_t m = (shared.generator.Next() >> 32) * range;
  if (static_cast<uint32_t>(m) < range) {
    const uint32_t threshold = static_cast<uint32_t>(-range) % range;
    while (static_cast<uint32_t>(m) < threshold) m = (shared.generator.Next() >> 32) * range;
  }
  return static_cast<int32_t>(m >> 32);
}

ScopedDrawSource::ScopedDrawSource(DrawSource& source)
    : previous_(substitute.exchange(&source, std::memory_order_acq_rel)) {}

ScopedDrawSource::~ScopedDrawSource() { substitute.store(previous_, std::memory_order_release); }

}  // namespace framework
