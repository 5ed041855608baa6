#include "framework/random.h"

#include <atomic>
#include <mutex>
#include <random>

namespace framework {

namespace {

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

/// One step of xoshiro256**: small, fast and good enough for made-up telemetry.
uint64_t XoshiroNext(uint64_t (&s)[4]) {
  uint64_t result = Rotl(s[1] * 5, 7) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 45);
  return result;
}

/// The all-zero state never leaves zero.
void AvoidZeroState(uint64_t (&s)[4]) {
  if ((s[0] | s[1] | s[2] | s[3]) == 0) s[0] = 0x9E3779B97F4A7C15ull;
}

/// One step of SplitMix64: advances `x` and returns a well-mixed word.
uint64_t SplitMix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double UnitFrom(uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1p-53; }

/// Lemire's multiply-and-reject on 32-bit draws: the high word of x·n is
/// uniform in [0, n) once the low words below 2^32 mod n are rejected.
template <class Next>
int32_t BelowFrom(int32_t n, Next next) {
  if (n <= 0) return 0;  // no range to draw from; callers always pass a positive n
  const uint32_t range = static_cast<uint32_t>(n);
  uint64_t m = (next() >> 32) * range;
  if (static_cast<uint32_t>(m) < range) {
    const uint32_t threshold = static_cast<uint32_t>(-range) % range;
    while (static_cast<uint32_t>(m) < threshold) m = (next() >> 32) * range;
  }
  return static_cast<int32_t>(m >> 32);
}

/// The process-wide random source, created on first use.
struct SharedSource {
  SharedSource() {
    std::random_device device;
    for (uint64_t& word : state) word = (static_cast<uint64_t>(device()) << 32) | device();
    AvoidZeroState(state);
  }
  std::mutex mu;
  uint64_t state[4];  // guarded by mu
};

SharedSource& Shared() {
  static SharedSource source;
  return source;
}

/// The test substitute, or null for the process-wide source.
std::atomic<DrawSource*> substitute{nullptr};

/// The calling thread's stream, or null for the process-wide source.
thread_local DrawStream* current_stream = nullptr;

/// The process seed; unset until SetDrawSeed.
std::atomic<bool> seeded{false};
std::atomic<uint64_t> process_seed{0};

}  // namespace

DrawStream::DrawStream(uint64_t seed, uint32_t simulator, uint32_t device, uint32_t run) {
  // Each coordinate is mixed in after the previous one, so that (1, 2) and
  // (2, 1) lead to unrelated states.
  uint64_t key = seed;
  for (uint64_t coordinate : {uint64_t{simulator}, uint64_t{device}, uint64_t{run}}) {
    key = SplitMix64(key) ^ coordinate;
  }
  for (uint64_t& word : s_) word = SplitMix64(key);
  AvoidZeroState(s_);
}

uint64_t DrawStream::Next() { return XoshiroNext(s_); }

double DrawStream::U() { return UnitFrom(Next()); }

int32_t DrawStream::K(int32_t n) {
  return BelowFrom(n, [this] { return Next(); });
}

ScopedDrawStream::ScopedDrawStream(DrawStream& stream) : previous_(current_stream) {
  current_stream = &stream;
}

ScopedDrawStream::~ScopedDrawStream() { current_stream = previous_; }

void SetDrawSeed(std::optional<uint64_t> seed) {
  process_seed.store(seed.value_or(0));
  seeded.store(seed.has_value());
}

std::optional<DrawStream> SeededStream(uint32_t simulator, uint32_t device, uint32_t run) {
  if (!seeded.load()) return std::nullopt;
  return DrawStream(process_seed.load(), simulator, device, run);
}

double U() {
  if (DrawSource* s = substitute.load(std::memory_order_acquire)) return s->U();
  if (current_stream != nullptr) return current_stream->U();
  SharedSource& shared = Shared();
  std::lock_guard lock(shared.mu);
  return UnitFrom(XoshiroNext(shared.state));
}

int32_t K(int32_t n) {
  if (DrawSource* s = substitute.load(std::memory_order_acquire)) return s->K(n);
  if (current_stream != nullptr) return current_stream->K(n);
  SharedSource& shared = Shared();
  std::lock_guard lock(shared.mu);
  return BelowFrom(n, [&shared] { return XoshiroNext(shared.state); });
}

ScopedDrawSource::ScopedDrawSource(DrawSource& source)
    : previous_(substitute.exchange(&source, std::memory_order_acq_rel)) {}

ScopedDrawSource::~ScopedDrawSource() { substitute.store(previous_, std::memory_order_release); }

}  // namespace framework
