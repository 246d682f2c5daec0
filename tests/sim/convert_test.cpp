#include "platform/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/random.h"

namespace velmor {
namespace {

TEST(RoundToInt, HalvesGoToTheEvenNeighbourAndExtremesAreClamped) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {
      {0.0, 0},       {0.4, 0},         {0.5, 0},          {0.6, 1},         {1.5, 2},
      {2.5, 2},       {3.5, 4},         {-0.5, 0},         {-1.5, -2},       {-2.5, -2},
      {-2.6, -3},     {1499.5, 1500},   {1500.5, 1500},    {59999.5, 60000}, {1e300, kMax},
      {-1e300, kMin}, {INFINITY, kMax}, {-INFINITY, kMin}, {NAN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(roundToInt(c.in), c.out) << "round(" << c.in << ")";
}

TEST(FloorToInt, TakesTheLargestWholeNumberNotAbove) {
  EXPECT_EQ(floorToInt(2.999), 2);
  EXPECT_EQ(floorToInt(-0.5), -1);
  EXPECT_EQ(floorToInt(NAN), 0);
  EXPECT_EQ(floorToInt(1e20), std::numeric_limits<std::int32_t>::max());
}

TEST(TextToNumber, ReadsTheLeadingNumberAndGivesZeroForText) {
  const struct {
    const char* in;
    double out;
  } cases[] = {
      {"10", 10},
      {"1", 1},
      {"0", 0},
      {"-1", -1},
      {"-32757", -32757},
      {"", 0},
      {"-", 0},
      {"Shutting...", 0},
      {"12abc", 12},
      {"  7", 7},
      {"--3", 0},
      {"00009", 9},
      {"123456789012", 123456789012},
  };
  for (const auto& c : cases) EXPECT_EQ(textToNumber(c.in), c.out) << '"' << c.in << '"';
}

TEST(IntToText, HasNoLeadingBlankAndAMinusForNegatives) {
  EXPECT_EQ(intToText(9), "9");
  EXPECT_EQ(intToText(0), "0");
  EXPECT_EQ(intToText(-2), "-2");
  EXPECT_EQ(intToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(LowerCase, LowersAsciiLettersOnly) {
  EXPECT_EQ(lowerCase("/S"), "/s");
  EXPECT_EQ(lowerCase("/P 1234 AbC"), "/p 1234 abc");
  EXPECT_EQ(lowerCase("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // UTF-8 bytes untouched
}

TEST(UniformRandom, StaysInTheHalfOpenUnitRangeAndRepeatsFromTheSameStart) {
  UniformRandom a;
  UniformRandom b;
  double sum = 0;
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    const double value = a.next();
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
    ASSERT_EQ(value, b.next());
    sum += value;
  }
  EXPECT_NEAR(sum / kDraws, 0.5, 0.01);
}

}  // namespace
}  // namespace velmor
