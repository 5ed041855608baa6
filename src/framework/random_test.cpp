#include "framework/random.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace framework {
namespace {

TEST(Random, DrawsStayInRange) {
  for (int i = 0; i < 100000; ++i) {
    double u = U();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
  for (int32_t n : {1, 2, 3, 7, 10, 1000, 0x40000001, 2147483647}) {
    for (int i = 0; i < 20000; ++i) {
      int32_t k = K(n);
      ASSERT_GE(k, 0) << n;
      ASSERT_LT(k, n) << n;
    }
  }
  EXPECT_EQ(K(1), 0);
}

// A loose check that catches a stuck or badly skewed source: with 60000 draws
// each of ten buckets expects 6000 (sigma about 73), so 400 off is far beyond
// chance.
TEST(Random, RoughlyUniform) {
  constexpr int kDraws = 60000;
  std::array<int, 10> byK{}, byU{};
  for (int i = 0; i < kDraws; ++i) {
    ++byK[K(10)];
    ++byU[static_cast<int>(U() * 10)];
  }
  for (int b = 0; b < 10; ++b) {
    EXPECT_NEAR(byK[b], kDraws / 10, kDraws / 150) << "K bucket " << b;
    EXPECT_NEAR(byU[b], kDraws / 10, kDraws / 150) << "U bucket " << b;
  }
  // For a range of 1.5 * 2^30 a plain modulo would land in the upper half only
  // 7 times in 16; an unbiased draw lands there half the time.
  int upper = 0;
  for (int i = 0; i < 20000; ++i) upper += K(0x60000000) >= 0x30000000;
  EXPECT_NEAR(upper, 10000, 600);
}

class FixedDraws : public DrawSource {
 public:
  double U() override { return kLargestU; }
  int32_t K(int32_t n) override { return n - 1; }
};

TEST(Random, ScopedDrawSourceSubstitutesAndRestores) {
  FixedDraws fixed;
  {
    ScopedDrawSource scope(fixed);
    EXPECT_EQ(U(), kLargestU);
    EXPECT_EQ(K(10), 9);
    EXPECT_EQ(K(1), 0);
  }
  bool sawOther = false;
  for (int i = 0; i < 10 && !sawOther; ++i) sawOther = U() != kLargestU || K(10) != 9;
  EXPECT_TRUE(sawOther);
}

TEST(Random, LargestUIsBelowOne) {
  EXPECT_LT(kLargestU, 1.0);
  EXPECT_EQ(kLargestU + 0x1p-53, 1.0);
}

TEST(Random, SafeFromSeveralThreads) {
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::array<bool, kThreads> ok{};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ok, t] {
      bool good = true;
      for (int i = 0; i < 20000; ++i) {
        double u = U();
        int32_t k = K(100);
        good = good && u >= 0 && u < 1 && k >= 0 && k < 100;
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
}

/// The first draws a device makes through U() and K() under its stream.
std::vector<double> DrawThrough(DrawStream& stream, int count) {
  ScopedDrawStream scope(stream);
  std::vector<double> out;
  for (int i = 0; i < count; ++i) out.push_back(i % 3 == 2 ? K(1000) : U());
  return out;
}

// A device's sequence depends only on the seed and its coordinates: drawing
// it alone, or in turns with other devices on other threads while the
// process-wide source is busy too, gives the same values.
TEST(DrawStream, SameSeedSameSequenceWhateverTheInterleaving) {
  constexpr int kDraws = 3000;
  DrawStream alone(42, 7, 3);
  const std::vector<double> expected = DrawThrough(alone, kDraws);

  std::vector<double> seen;
  std::thread device([&seen] {
    DrawStream mine(42, 7, 3);
    ScopedDrawStream scope(mine);
    for (int i = 0; i < kDraws; ++i) {
      seen.push_back(i % 3 == 2 ? K(1000) : U());
      std::this_thread::yield();
    }
  });
  std::thread other_device([] {
    DrawStream other(42, 7, 4);
    for (int i = 0; i < kDraws; ++i) DrawThrough(other, 1);
  });
  for (int i = 0; i < kDraws; ++i) U();  // the unseeded source, in between
  device.join();
  other_device.join();
  EXPECT_EQ(seen, expected);

  // Scopes nest, and leaving one goes back to the outer stream.
  DrawStream outer(42, 7, 3), inner(42, 7, 4);
  ScopedDrawStream outer_scope(outer);
  EXPECT_EQ(U(), expected[0]);
  { ScopedDrawStream inner_scope(inner); U(); }
  EXPECT_EQ(U(), expected[1]);
}

TEST(DrawStream, EveryCoordinateGivesItsOwnStream) {
  struct Case {
    uint64_t seed;
    uint32_t simulator, device, run;
  };
  const Case cases[] = {{42, 7, 3, 0}, {43, 7, 3, 0}, {42, 3, 7, 0}, {42, 7, 4, 0},
                        {42, 7, 3, 1}, {42, 8, 3, 0}, {0, 0, 0, 0},  {0, 0, 1, 0}};
  std::vector<std::vector<uint64_t>> firsts;
  for (const Case& c : cases) {
    DrawStream stream(c.seed, c.simulator, c.device, c.run);
    std::vector<uint64_t> words;
    for (int i = 0; i < 4; ++i) words.push_back(stream.Next());
    for (const auto& earlier : firsts) {
      EXPECT_NE(words, earlier) << c.seed << "/" << c.simulator << "/" << c.device << "/" << c.run;
    }
    firsts.push_back(words);
  }
}

// Recorded seeds reproduce their runs with later builds only while the
// derivation stays the same: these values pin it.
TEST(DrawStream, DerivationIsStable) {
  DrawStream stream(42, 7, 3);
  EXPECT_EQ(stream.Next(), 17031456191547821946u);  // worked out apart from this code
}

TEST(DrawStream, SeededStreamOnlyWithASeed) {
  EXPECT_FALSE(SeededStream(1, 1, 0).has_value());
  SetDrawSeed(99);
  std::optional<DrawStream> stream = SeededStream(1, 2, 0);
  ASSERT_TRUE(stream.has_value());
  DrawStream direct(99, 1, 2, 0);
  EXPECT_EQ(stream->Next(), direct.Next());
  SetDrawSeed(std::nullopt);
  EXPECT_FALSE(SeededStream(1, 2, 0).has_value());
}

}  // namespace
}  // namespace framework
