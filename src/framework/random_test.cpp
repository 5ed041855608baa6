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

}  // namespace
}  // namespace framework
