/*
 * Checks that History filters empty and repeated lines and trims its oldest entries.
 */
#include "lineedit/history.h"

#include <gtest/gtest.h>

namespace lineedit {
namespace {

TEST(HistoryTest, SkipsEmptyLinesAndRepeatsOfTheNewest) {
  History h;
  for (const char* line : {"a", "", "a", "b", "a", "a"}) h.Add(line);
  // The second "a" repeats the newest and is skipped; the third follows "b" and stays.
  EXPECT_EQ(h.entries(), (std::deque<std::string>{"a", "b", "a"}));
}

TEST(HistoryTest, DropsTheOldestBeyondTheLimit) {
  History h;
  for (size_t i = 0; i < History::kMaxEntries + 3; ++i) h.Add("line " + std::to_string(i));
  ASSERT_EQ(h.entries().size(), History::kMaxEntries);
  EXPECT_EQ(h.entries().front(), "line 3");
  EXPECT_EQ(h.entries().back(), "line 502");
}

}  // namespace
}  // namespace lineedit
