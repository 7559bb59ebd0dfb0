#include <gtest/gtest.h>

#include "console/failure.hpp"
#include "console/text_ops.hpp"

namespace landline {
namespace {

TEST(TextOps, EdgeRules) {
  EXPECT_EQ(midText("KMRS", 2, 1), "M");
  EXPECT_EQ(midText("KMRS", 5, 1), "");  // beyond the end: empty
  EXPECT_EQ(midText("KMRS", 3), "RS");
  EXPECT_EQ(midText("KMRS", 3, 10), "RS");
  EXPECT_EQ(leftText("KMRS", 2), "KM");
  EXPECT_EQ(leftText("KMRS", 9), "KMRS");   // more than the length: the whole text
  EXPECT_EQ(leftText("KMRS", 2.5f), "KM");  // counts round half to even
  EXPECT_EQ(leftText("KMRS", 3.5f), "KMRS");
  EXPECT_EQ(rightText("KMRS", 9), "KMRS");
  EXPECT_EQ(rightText("KMRS", 1), "S");
}

TEST(TextOps, IllegalFunctionCalls) {
  EXPECT_THROW(midText("abc", 0, 1), Failure);
  EXPECT_THROW(midText("abc", 1, -1), Failure);
  EXPECT_THROW(leftText("abc", -1), Failure);
  EXPECT_THROW(rightText("abc", -1), Failure);
}

}  // namespace
}  // namespace landline
